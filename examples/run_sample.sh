#!/usr/bin/env bash
# Runs a whole analysis of the 500-record AT sample in a scratch copy of the
# sample drive (the repository itself is never written), then shows the
# console transcript and the beginning of the score file.
set -euo pipefail
program=${1:-build/driver/vorlan4}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/drive-d" "$scratch/d"
printf '1\nsample\n' | VORLAN4_DRIVE_D="$scratch/d" "$program"
echo
echo "--- score file d:\\data\\map\\sample.pct (first 10 of $(wc -l < "$scratch/d/data/map/sample.pct") lines) ---"
head -n 10 "$scratch/d/data/map/sample.pct" | tr -d '\r'
