#!/usr/bin/env bash
# Runs a whole analysis of the 500-record AT sample in a scratch copy of the
# sample drive (the analysis writes nothing in the repository; building
# makes build/ there), then shows the console transcript and the beginning
# of the score file.
#
#   examples/run_sample.sh            installs what building needs (see
#                                     tools/setup.sh), builds the program alone
#                                     in build/ and runs it
#   examples/run_sample.sh PROGRAM    runs the given executable instead
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
if [ $# -ge 1 ]; then
  program=$1
else
  "$top/tools/setup.sh" program
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DVORLAN4_TESTS=OFF -DVORLAN4_BENCH=OFF
  cmake --build "$top/build" -j"$(nproc)" --target vorlan4
  program=$top/build/app/vorlan4
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/drive-d" "$scratch/d"
printf '1\nsample\n' | VORLAN4_DRIVE_D="$scratch/d" "$program"
echo
echo "--- score file d:\\data\\map\\sample.pct (first 10 of $(wc -l < "$scratch/d/data/map/sample.pct") lines) ---"
head -n 10 "$scratch/d/data/map/sample.pct" | tr -d '\r'
