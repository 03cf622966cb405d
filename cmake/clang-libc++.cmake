# Build with clang and LLVM's C++ library, libc++ (Debian's clang, libc++-dev
# and libc++abi-dev): the nearest this machine comes to a macOS build.
#
#   cmake -S . -B build-clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libc++.cmake
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")

# The system's GoogleTest is built for libstdc++: the tests build it from
# Debian's sources (package googletest) with libc++.
set(VORLAN4_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources")
