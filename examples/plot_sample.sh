#!/usr/bin/env bash
# Runs the analysis of the 500-record AT sample with --export and --plot in a
# scratch copy of the sample drive and copies the three pictures into a
# folder (default: docs/ of this repository), where docs/guide.md shows them,
# with the scree of the 10-record sample (its rounding noise shown apart).
set -euo pipefail
program=${1:-build/app/vorlan4}
here=$(cd "$(dirname "$0")" && pwd)
out=${2:-$here/../docs}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/drive-d" "$scratch/d"
printf '1\nsample\n' | "$program" --drive d="$scratch/d" --export --plot > /dev/null
printf '1\nat010\n' | "$program" --drive d="$scratch/d" --plot > /dev/null
mkdir -p "$out"
for picture in scree shares loadings; do
  cp "$scratch/d/data/map/sample.at.$picture.svg" "$out/"
done
cp "$scratch/d/data/map/at010.at.scree.svg" "$out/"
ls "$scratch/d/data/map"
