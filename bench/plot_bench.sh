#!/usr/bin/env bash
# The cost of --plot in a batch: FILES copies of the 500-record AT sample on a
# tmpfs, analysed by one batch of JOBS jobs without pictures, with --plot
# (SVG) and with each other format, in ROUNDS rounds that alternate them, so
# that a slow minute of a shared machine falls on all alike. Prints the
# median wall time of each, what the pictures add per file against the
# analysis alone, and the sizes of the sample's pictures. Figures for
# docs/performance.md.
#
#   bench/plot_bench.sh [BUILD_DIR] [FILES] [JOBS] [ROUNDS]   (default: build, 100, 4, 11)
#
# On 4 cores alone: taskset -c 8-11 bench/plot_bench.sh (the helpers that
# draw the pictures run on the same cores).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
files="${2:-100}"
jobs="${3:-4}"
rounds="${4:-11}"
exe="$build/app/vorlan4"

work="$(mktemp -d /dev/shm/vorlan4-plot-XXXXXX)"
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 "$files"); do cp "$here/../examples/drive-d/data/map/sample.txt" "$work/s$i.txt"; done
ls "$work"/s*.txt > "$work/list"

echo "processor: $(lscpu | sed -n 's/^Model name: *//p') ($(nproc) usable), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: $files copies of the 500-record AT sample on $(df --output=fstype "$work" | tail -1), -j $jobs, $rounds rounds"

python3 - "$exe" "$work/list" "$jobs" "$rounds" "$files" <<'PY'
import statistics, subprocess, sys, time
exe, listing, jobs, rounds, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
configs = [("no pictures", []), ("--plot (svg)", ["--plot"]), ("--plot-format pdf", ["--plot-format", "pdf"]),
           ("--plot-format png", ["--plot-format", "png"])]
times = {name: [] for name, _ in configs}
for _ in range(rounds + 1):  # the first round warms the caches and is not counted
    for name, options in configs:
        start = time.perf_counter()
        subprocess.run([exe, "-q", "-j", jobs, *options, "--files-from", listing], check=True,
                       stderr=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
base = statistics.median(times["no pictures"][1:])
for name, _ in configs:
    m = statistics.median(times[name][1:])
    added = m - base
    print("%-20s median %8.1f ms  %7.2f ms/file  added %7.2f ms/file = %5.1f x the analysis" %
          (name, m * 1e3, m / files * 1e3, added / files * 1e3, added / base))
PY
echo "the pictures of one file:"
ls -l "$work"/s1.at.*.svg | awk '{print $5, $9}' | sed "s|$work/||"
