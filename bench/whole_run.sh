#!/usr/bin/env bash
# Where a whole run's time goes beyond the analysis: the interactive run of
# the 500-record sample (replies piped from a file, output thrown away, the
# sample drive copied to a tmpfs) against cat of the same file, /bin/true,
# vorlan4 --version and a run that stops at once (file not found), alternated
# in rounds by vorlan4_whole_run; then BM_Analysis of the same build, and
# the part of a whole run beyond it as a multiple of cat.
#
#   bench/whole_run.sh [BUILD_DIR] [ROUNDS]     (default: build-bench, 400)
#
# CPU=N pins everything to processor N (default: the last one).
set -euo pipefail
build="$(cd "${1:-build-bench}" && pwd)"
rounds="${2:-400}"
here="$(cd "$(dirname "$0")/.." && pwd)"
cpu="${CPU:-$(($(nproc) - 1))}"
cmake --build "$build" --target vorlan4 vorlan4_whole_run >/dev/null
exe="$build/app/vorlan4"
timer="$build/bench/vorlan4_whole_run"
bench="$build/bench/vorlan4_bench"

work="$(mktemp -d /dev/shm/vorlan4-whole-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/examples/drive-d" "$work/d"
printf '1\nsample\n' > "$work/replies"
printf '1\nnone\n' > "$work/none"
export VORLAN4_DRIVE_D="$work/d"
sample="$work/d/data/map/sample.txt"

echo "processor: $(lscpu | sed -n 's/^Model name: *//p'), pinned to CPU $cpu; level ${VORLAN4_ISA:-as detected}"
taskset -c "$cpu" "$timer" "$rounds" "$work/replies" \
  true /bin/true ";" cat /bin/cat "$sample" ";" "vorlan4 --version" "$exe" --version ";" \
  "vorlan4 (whole run)" "$exe" | tee "$work/runs"
taskset -c "$cpu" "$timer" "$rounds" "$work/none" "vorlan4 (stops at once)" "$exe" | tail -1
if [ -x "$bench" ]; then
  analysis_ns="$(OPENBLAS_NUM_THREADS=1 taskset -c "$cpu" "$bench" --benchmark_filter='^BM_Analysis$' \
    --benchmark_repetitions=10 --benchmark_report_aggregates_only 2>/dev/null |
    awk '/BM_Analysis_median/ {print $2}')"
  whole="$(awk '/^vorlan4 \(whole run\)/ {print $(NF-2)}' "$work/runs")"
  cat_us="$(awk '/^cat / {print $(NF-2)}' "$work/runs")"
  awk -v a="$analysis_ns" -v w="$whole" -v c="$cat_us" 'BEGIN {
    printf "BM_Analysis median %.0f µs; whole run beyond it %.0f µs = %.2f x cat (%.0f µs)\n",
           a / 1000, w - a / 1000, (w - a / 1000) / c, c }'
else
  echo "(no $bench: install the benchmark's peers, bench/install_peers.sh, for BM_Analysis)"
fi
