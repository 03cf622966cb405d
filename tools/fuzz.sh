#!/usr/bin/env bash
# A fuzzing campaign: builds the libFuzzer targets of tests/fuzz/ with clang,
# runs each for a number of CPU-minutes on a number of cores, merges the new
# inputs that reach new edges into tests/fuzz/corpus/<target>/ (minimised
# with -merge=1, named found_<hash>), and prints a table of what each target
# did.
#
#   tools/fuzz.sh [-m CPU_MINUTES] [-c CORES] [-t SECONDS] [-b BUILD] [-n] [TARGET...]
#
#   -m  CPU-minutes per target (default 60); the target runs for
#       CPU_MINUTES / CORES minutes of wall time
#   -c  cores per target, one fuzzing job on each (default: every processor
#       this process may use); the targets run one after another
#   -t  the time one input may take before it counts as a finding (default 5)
#   -b  the build folder (default build-fuzz/)
#   -n  use the targets already built there
#   TARGET  reader, run, writer, dialogue, solver, batch, records (default: all)
#
# Findings (crash-*, timeout-*, oom-*) are kept in fuzz-work/<target>/; run
# the target on one of them to see its message. Work folders and the build
# are below the checkout (build-fuzz/, fuzz-work/), which git ignores.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
minutes=60
cores=$(nproc)
timeout=5
build=yes
builddir=$here/build-fuzz
while getopts "m:c:t:b:n" flag; do
  case $flag in
    m) minutes=$OPTARG ;;
    c) cores=$OPTARG ;;
    t) timeout=$OPTARG ;;
    b) builddir=$(realpath -m "$OPTARG") ;;
    n) build=no ;;
    *) sed -n '8,18p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
all=(reader run writer dialogue solver batch records)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
for target in "${targets[@]}"; do
  [ -d "$here/tests/fuzz/corpus/$target" ] || { echo "fuzz.sh: no target '$target'" >&2; exit 2; }
done
case "$minutes$cores" in *[!0-9]*) echo "fuzz.sh: -m and -c take whole numbers" >&2; exit 2 ;; esac
[ "$cores" -ge 1 ] && [ "$minutes" -ge 1 ] || { echo "fuzz.sh: -m and -c must be at least 1" >&2; exit 2; }

workdir=$here/fuzz-work
if [ $build = yes ]; then
  "$here/tools/setup.sh" tests
  cmake -S "$here" -B "$builddir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DVORLAN4_FUZZ=ON -DVORLAN4_BENCH=OFF >/dev/null
  cmake --build "$builddir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

seconds=$((minutes * 60 / cores))
[ $seconds -ge 1 ] || seconds=1
rows=()
for target in "${targets[@]}"; do
  fuzzer=$builddir/tests/fuzz/fuzz_$target
  corpus=$here/tests/fuzz/corpus/$target
  work=$workdir/$target
  mkdir -p "$work/new"
  # The scratch drive folders of the jobs, which end without removing them.
  export TMPDIR=$work/tmp
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  options=(-timeout="$timeout" -rss_limit_mb=2048 -artifact_prefix="$work/")
  [ -f "$here/tests/fuzz/$target.dict" ] && options+=(-dict="$here/tests/fuzz/$target.dict")
  echo "fuzz.sh: $target, $minutes CPU-minutes on $cores cores ($seconds s), log $work/log" >&2
  "$fuzzer" "${options[@]}" -fork="$cores" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" "$work/new" "$corpus" >"$work/log" 2>&1 || true

  # What the last report line of the run says: "#N: cov: C ft: F corp: ... time: T".
  last=$(grep -E '^#[0-9]+: cov: ' "$work/log" | tail -n 1 || true)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  coverage=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$last")
  levels=$(sed -n 's/^fuzz target: instruction sets //p' "$work/log" | head -n 1)
  findings=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) | wc -l)

  # The new inputs that add coverage to the committed corpus.
  merged=$work/merged
  rm -rf "$merged"
  mkdir -p "$merged"
  cp "$corpus"/* "$merged"/
  # Edges only (no hit counts): the fewest inputs that reach every edge reached.
  "$fuzzer" -merge=1 -use_counters=0 -timeout="$timeout" -rss_limit_mb=2048 -artifact_prefix="$work/merge-" \
    "$merged" "$work/new" >"$work/merge.log" 2>&1 || true
  added=0
  for input in "$merged"/*; do
    name=$(basename "$input")
    [ -e "$corpus/$name" ] && continue
    case $name in [0-9a-f]*) ;; *) continue ;; esac
    cp "$input" "$corpus/found_${name:0:8}"
    added=$((added + 1))
  done
  rm -rf "$TMPDIR"
  rows+=("$(printf '| `fuzz_%s` | %s | %s | %s | %s | %s |' "$target" "${levels:-?}" \
    "${executions:-?}" "${coverage:-?}" "$findings" "$added")")
done

echo
echo "$minutes CPU-minutes per target on $cores cores ($(nproc) here), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| Target | Level(s) | Executions | Coverage (edges) | Findings | Inputs added |"
echo "|---|---|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
for target in "${targets[@]}"; do
  find "$workdir/$target" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) -printf "finding: %p\n"
done
