#!/usr/bin/env bash
# Batches over an archive, as a researcher runs them again and again: 1,000
# generated map files of 500 records in a folder on the machine's own disk
# (/var/tmp) and in memory (/dev/shm). In each place, rounds that alternate
# the commands (so that the load of a shared machine falls on all of them):
#   first     every core, no score file there yet
#   rerun     every core, over the score files of the run before (unchanged)
#   update    every core with --update, nothing changed
#   shards    one single-job process per core, each over its share of the
#             list, against a first run with every core right after it
#   numpy     bench/numpy_batch.py over every core, first run and re-run
# and the median of each, with the disk's own counters (/proc/diskstats:
# sectors written, discards) for one first run and one re-run.
#
#   bench/batch_archive.sh [BUILD_DIR] [FILES] [ROUNDS]   (default: build, 1000, 5)
#
# Needs Debian's python3-numpy for the NumPy peer (bench/install_peers.sh);
# without it that column is left out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
files="${2:-1000}"
rounds="${3:-5}"
exe="$build/app/vorlan4"
generate="$build/examples/generate_maps"
cores="$(nproc)"
python="${PYTHON:-/usr/bin/python3}"
numpy=yes
"$python" -c 'import numpy' 2>/dev/null || numpy=

echo "processor: $(lscpu | sed -n 's/^Model name: *//p') ($cores usable), load before: $(cut -d' ' -f1-3 /proc/loadavg)"

seconds() {  # the wall time of a command, in seconds
  local start end
  start="$(date +%s.%N)"
  "$@" >/dev/null 2>&1 || true
  end="$(date +%s.%N)"
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
shards() {  # one single-job process per core, each over its shard of the list
  local shard
  for shard in "$work"/shard.*; do "$exe" -q -j 1 --files-from "$shard" & done
  wait
}
disk_of() { df --output=source "$1" | tail -1 | sed 's|/dev/||'; }
disk_counters() {  # sectors written, discards completed, sectors discarded
  awk -v d="$1" '$3 == d { print $10, $15, $17 }' /proc/diskstats
}
counted() {  # a command's disk writes and discards, where the folder is on a block device
  local device="$1" before after
  shift
  sync
  before="$(disk_counters "$device")"
  "$@" >/dev/null 2>&1 || true
  sync
  after="$(disk_counters "$device")"
  if [ -n "$before" ]; then
    set -- $before $after
    echo "written $(( ($4 - $1) / 2 )) KiB, $(( $5 - $2 )) discards of $(( ($6 - $3) / 2 )) KiB"
  else
    echo "no block device"
  fi
}

for base in /var/tmp /dev/shm; do
  work="$(mktemp -d "$base/vorlan4-archive-XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  maps="$work/maps"
  mkdir -p "$maps"
  for i in $(seq 1 "$files"); do
    "$generate" --kind at --records 500 --seed "$i" --layout one-line --output "$maps/m$i.txt"
  done
  (cd "$work" && find maps -type f \( -iname '*.txt' -o -iname '*.stt' \) | sort > list)
  split -n "l/$cores" -d "$work/list" "$work/shard."
  sync
  cd "$work"
  echo
  echo "$files files of 500 records in $base ($(df --output=fstype "$work" | tail -1), $(findmnt -no OPTIONS -T "$work"))"
  declare -A times=()
  for round in $(seq 1 "$rounds"); do
    rm -f maps/*.pct
    times[first]+="$(seconds "$exe" -q --files-from list) "
    times[rerun]+="$(seconds "$exe" -q --files-from list) "
    times[update]+="$(seconds "$exe" -q -u --files-from list) "
    rm -f maps/*.pct
    times[shards]+="$(seconds shards) "
    rm -f maps/*.pct
    times[cores_again]+="$(seconds "$exe" -q --files-from list) "
    if [ -n "$numpy" ]; then
      rm -f maps/*.pct
      times[numpy_first]+="$(seconds "$python" "$here/numpy_batch.py" -j "$cores" --files-from list) "
      times[numpy_rerun]+="$(seconds "$python" "$here/numpy_batch.py" -j "$cores" --files-from list) "
    fi
  done
  declare -A med=()
  for name in first rerun update shards cores_again numpy_first numpy_rerun; do
    [ -n "${times[$name]:-}" ] || continue
    med[$name]="$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)"
    printf '  %-12s median %7.3f s   (%s)\n' "$name" "${med[$name]}" "${times[$name]% }"
  done
  printf '  re-run / first run:                     %5.2f\n' "$(echo "${med[rerun]} / ${med[first]}" | bc -l)"
  printf '  first run / --update, nothing changed:  %5.1f\n' "$(echo "${med[first]} / ${med[update]}" | bc -l)"
  printf '  all cores (after the shards) / shards:  %5.2f\n' "$(echo "${med[cores_again]} / ${med[shards]}" | bc -l)"
  if [ -n "$numpy" ]; then
    printf '  NumPy / vorlan4, first runs:            %5.1f\n' "$(echo "${med[numpy_first]} / ${med[first]}" | bc -l)"
    printf '  NumPy / vorlan4, re-runs:               %5.1f\n' "$(echo "${med[numpy_rerun]} / ${med[rerun]}" | bc -l)"
  fi
  device="$(disk_of "$work")"
  rm -f maps/*.pct
  echo "  disk, first run: $(counted "$device" "$exe" -q --files-from list)"
  echo "  disk, re-run:    $(counted "$device" "$exe" -q --files-from list)"
  unset times med
  cd /
  rm -rf "$work"
  trap - EXIT
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
