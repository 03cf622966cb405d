#!/usr/bin/env bash
# Every test of the project, stage by stage:
#
#   normal    the normal build (build/): every test, benchmarks built too
#   native    the bit-for-bit tests once more with everything compiled for
#             this machine (build-native/, -march=native), where the compiler
#             may vectorise plain loops with the widest instructions: that
#             must not change a bit either
#   aarch64   the whole suite of the aarch64 build (build-aarch64/,
#             cross-compiled, run under qemu-user): the same bytes on another
#             processor, with the plain forms of every routine
#   clang     the whole suite of a clang build with libc++, AddressSanitizer
#             and UndefinedBehaviorSanitizer (build-clang/), where any report
#             fails the test that met it
#   packages  the Debian packages of amd64 and arm64
#             (tests/packaging/check_packages.sh, build-deb/ and
#             build-deb-arm64/): their contents, lintian, their programs run
#             unpacked
#   wine      the Windows build under Wine (tests/windows/run_wine.sh,
#             build-mingw/): the reference runs and the Windows cases through
#             vorlan4.exe
#
#   tests/run_all.sh              every stage, in this order
#   tests/run_all.sh STAGE...     only those stages
#
# First it installs what the tests need when it is missing (tools/setup.sh).
# Every stage runs even when an earlier one failed; at the end a table gives
# each stage's outcome, its test counts and its time, and the status is 1
# when any stage failed (2 for an unknown stage, before anything is built).
# Run from anywhere; the build folders are made beside this repository's
# top-level CMakeLists.txt.
set -uo pipefail
cd "$(dirname "$0")/.."

stages=(normal native aarch64 clang packages wine)
chosen=()
for name in "$@"; do
  known=no
  for stage in "${stages[@]}"; do [ "$name" = "$stage" ] && known=yes; done
  if [ $known = no ]; then
    echo "tests/run_all.sh: no stage '$name'; the stages are: ${stages[*]}" >&2
    exit 2
  fi
  chosen+=("$name")
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${stages[@]}")

tools/setup.sh tests || exit 1
jobs="$(nproc)"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# ctest's own closing line, "N% tests passed, F tests failed out of T", as "P passed, F failed".
ctest_counts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\)$/\1 \2/p' "$1" | tail -n 1 |
    awk '{ printf "%d passed, %d failed", $2 - $1, $1 }'
}

stage_normal() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=ON &&
    cmake --build build -j"$jobs" &&
    ctest --test-dir build --output-on-failure -j"$jobs"
}

stage_native() {
  cmake -S . -B build-native -DCMAKE_BUILD_TYPE=Release -DVORLAN4_NATIVE=ON -DVORLAN4_TESTS=ON \
      -DVORLAN4_BENCH=OFF &&
    cmake --build build-native -j"$jobs" --target test_exactness &&
    ctest --test-dir build-native --output-on-failure -j"$jobs" -L exactness
}

stage_aarch64() {
  cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=OFF &&
    cmake --build build-aarch64 -j"$jobs" &&
    ctest --test-dir build-aarch64 --output-on-failure -j"$jobs"
}

stage_clang() {
  cmake -S . -B build-clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libc++.cmake -DCMAKE_BUILD_TYPE=Release \
      -DVORLAN4_SANITIZE=ON -DVORLAN4_TESTS=ON -DVORLAN4_BENCH=OFF &&
    cmake --build build-clang -j"$jobs" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      ctest --test-dir build-clang --output-on-failure -j"$jobs"
}

stage_packages() { JOBS="$jobs" tests/packaging/check_packages.sh; }

stage_wine() { JOBS="$jobs" tests/windows/run_wine.sh; }

counts_of() {  # stage, log
  case $1 in
    normal | native | aarch64 | clang) ctest_counts "$2" ;;
    packages) sed -n 's/^check_packages\.sh: \([0-9]*\) checks failed for \(.*\)/\2: \1 checks failed/p' "$2" | tail -n 1 ;;
    wine) sed -n 's/^Wine stage: \([0-9]*\) checks passed, \([0-9]*\) failed.*/\1 passed, \2 failed/p' "$2" | tail -n 1 ;;
  esac
}

rows=()
any_failed=0
for stage in "${chosen[@]}"; do
  echo "==== stage $stage ===="
  started=$SECONDS
  # The stage's output goes to the terminal as it comes and to its log, for its counts.
  "stage_$stage" </dev/null 2>&1 | tee "$logs/$stage.log"
  status=${PIPESTATUS[0]}
  seconds=$((SECONDS - started))
  counts="$(counts_of "$stage" "$logs/$stage.log")"
  [ -n "$counts" ] || counts="no tests ran"
  if [ "$status" = 0 ]; then outcome=passed; else outcome=failed; any_failed=1; fi
  rows+=("$(printf '%-9s %-7s %-32s %3d min %02d s' "$stage" "$outcome" "$counts" $((seconds / 60)) $((seconds % 60)))")
done

echo
echo "==== tests/run_all.sh: the stages ===="
printf '%-9s %-7s %-32s %s\n' stage outcome tests time
printf '%s\n' "${rows[@]}"
exit $any_failed
