#!/usr/bin/env bash
# Installs what the tests need when it is missing (tools/setup.sh), then
# builds everything and runs every test in the normal build (build/). Then the
# bit-for-bit tests once more with everything compiled for this machine
# (build-native/, -march=native), where the compiler may vectorise plain
# loops with the widest instructions: that must not change a bit either.
# Then the whole suite of the aarch64 build (build-aarch64/, cross-compiled,
# run under qemu-user): the same bytes on another processor, with the plain
# forms of every routine. Then the whole suite of a clang build with libc++,
# AddressSanitizer and UndefinedBehaviorSanitizer (build-clang/), where any
# report fails the test that met it. Then the Debian packages of amd64 and
# arm64 (tests/packaging/check_packages.sh, build-deb/ and build-deb-arm64/):
# their contents, lintian, their programs run unpacked. Last, the Windows
# build under Wine (tests/windows/run_wine.sh, build-mingw/): the reference
# runs and the Windows cases through vorlan4.exe.
# Run from anywhere; the build folders are made beside this repository's
# top-level CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh tests
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-native -DCMAKE_BUILD_TYPE=Release -DVORLAN4_NATIVE=ON -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=OFF
cmake --build build-native -j"$jobs" --target test_exactness
build-native/tests/test_exactness

cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=OFF
cmake --build build-aarch64 -j"$jobs"
ctest --test-dir build-aarch64 --output-on-failure -j"$jobs"

cmake -S . -B build-clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libc++.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVORLAN4_SANITIZE=ON -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=OFF
cmake --build build-clang -j"$jobs"
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
  ctest --test-dir build-clang --output-on-failure -j"$jobs"

JOBS="$jobs" tests/packaging/check_packages.sh

JOBS="$jobs" tests/windows/run_wine.sh
