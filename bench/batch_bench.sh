#!/usr/bin/env bash
# The batch benchmark: 1,000 generated map files of 500 records on a tmpfs,
# analysed by one batch with one job and with every core, by one process per
# file (the interactive run fed its two replies, as a loop of a user would,
# and a batch of one file), and by the NumPy script beside this one (Debian
# python3-numpy) over every core. Figures for docs/performance.md.
#
#   bench/batch_bench.sh [BUILD_DIR] [FILES]     (default: build, 1000)
#
# Needs hyperfine (bench/install_peers.sh installs it) and python3-numpy.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
files="${2:-1000}"
exe="$build/app/vorlan4"
generate="$build/examples/generate_maps"
cores="$(nproc)"
python="${PYTHON:-/usr/bin/python3}"  # Debian's, where python3-numpy lives

work="$(mktemp -d /dev/shm/vorlan4-batch-XXXXXX)"
trap 'rm -rf "$work"' EXIT
maps="$work/data/map"
mkdir -p "$maps"
for i in $(seq 1 "$files"); do
  "$generate" --kind at --records 500 --seed "$i" --layout one-line --output "$maps/m$i.txt"
done
cd "$maps"
ls m*.txt > "$work/list"
head -n $((files / 4)) "$work/list" > "$work/quarter"

echo "processor: $(lscpu | sed -n 's/^Model name: *//p') ($cores usable)"
echo "files: $files of 500 records on $(df --output=fstype "$maps" | tail -1)"

runs="--warmup 1 --runs 5"
hyperfine $runs --export-json "$work/batch.json" \
  -n "batch -j 1" "$exe -q -j 1 --files-from $work/list" \
  -n "batch -j $cores" "$exe -q -j $cores --files-from $work/list" \
  -n "numpy -j $cores" "$python $here/numpy_batch.py -j $cores --files-from $work/list"
hyperfine --warmup 1 --runs 3 --export-json "$work/process.json" \
  -n "one process per file, interactive" \
  "for f in \$(cat $work/list); do printf '1\n%s\n' \"\${f%.txt}\" | VORLAN4_DRIVE_D=$work $exe > /dev/null; done" \
  -n "one process per file, batch of one" "xargs -a $work/list -n 1 $exe -q"

python3 - "$work/batch.json" "$work/process.json" "$files" <<'PY'
import json, sys
files = int(sys.argv[3])
for name in sys.argv[1:3]:
    for r in json.load(open(name))["results"]:
        m = r["median"]
        print("%-40s median %8.3f s  %8.1f us/file  %8.0f files/s" % (r["command"], m, m / files * 1e6, files / m))
PY

# The jobs one after another: the CPU time a file takes must not grow with them.
for jobs in 1 2 4 8 "$cores"; do
  /usr/bin/time -f "-j $jobs: %e s wall, %U s user, %S s system" "$exe" -q -j "$jobs" --files-from "$work/list"
done

# Memory: the peak resident size of a batch of a quarter of the files and of
# all of them (it must not grow with the files).
for list in quarter list; do
  /usr/bin/time -f "peak resident size, $(wc -l < "$work/$list") files, -j $cores: %M KiB" \
    "$exe" -q -j "$cores" --files-from "$work/$list"
done
for list in quarter list; do
  /usr/bin/time -f "peak resident size, $(wc -l < "$work/$list") files, -j 1: %M KiB" \
    "$exe" -q -j 1 --files-from "$work/$list"
done
