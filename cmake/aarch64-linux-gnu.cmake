# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), the target's libraries from its multiarch folders
# (/usr/lib/aarch64-linux-gnu, packages of architecture arm64):
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The tests run under Debian's qemu-user, with the target's C library from the
# host's arm64 packages (libc6:arm64, in /lib/aarch64-linux-gnu): it brings
# the conversion modules of iconv (CP932), which the cross compiler's copy in
# /usr/aarch64-linux-gnu lacks. (Given that copy with qemu-aarch64 -L, a
# process that forks hangs in the child under qemu 7.2, and the tests fork to
# run the program.) The C++ and GCC run-time libraries are linked into every
# executable, as the host has no arm64 libstdc++.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")

# Libraries and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VORLAN4_QEMU_AARCH64 qemu-aarch64)
if(VORLAN4_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLAN4_QEMU_AARCH64} CACHE STRING "How the tests run the target's programs")
endif()

# No GoogleTest library is built for the target: the tests build it from
# Debian's sources (package googletest).
set(VORLAN4_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources")
