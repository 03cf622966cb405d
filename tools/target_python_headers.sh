#!/usr/bin/env bash
# The configuration header of another architecture's CPython, for a cross
# build of the Python module, without installing any package of that
# architecture: Debian's libpython3.X-dev:ARCH (X: the host's Python, whose
# other headers are the same for every processor) is downloaded with
# `apt-get download` and its header unpacked into FOLDER, which then holds
# usr/include/<triplet>/python3.X/pyconfig.h. Prints the folder to give the
# build as -DVORLAN4_TARGET_PYTHON_INCLUDE_DIR. A folder that holds the header
# already is used as it is.
#
#   tools/target_python_headers.sh ARCH FOLDER      (ARCH: arm64, ...)
set -euo pipefail
arch=$1 folder=$2
# Debian's interpreter, whose headers the host has (not one of a user's own).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
minor=$("$python" -c 'import sys; print(sys.version_info[1])')
package=libpython3.$minor-dev
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
include=$folder/usr/include
if [ -f "$include/$triplet/python3.$minor/pyconfig.h" ]; then
  echo "$include"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# apt's download runs as _apt, which must be able to write there.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$scratch"
fi
# The version of the host's headers where the mirror still has it.
version=$(dpkg-query -W -f='${Version}' "$package:$(dpkg --print-architecture)" 2>/dev/null || true)
(cd "$scratch" && { { [ -n "$version" ] && apt-get -qq download "$package:$arch=$version" 2>/dev/null; } ||
                    apt-get -qq download "$package:$arch"; }) >&2 ||
  { echo "target_python_headers.sh: cannot download $package:$arch (apt-get download)" >&2; exit 1; }
mkdir -p "$folder"
# Only the header: the package's libraries are not needed.
dpkg-deb --fsys-tarfile "$scratch"/"$package"_*_"$arch".deb |
  tar -x -C "$folder" "./usr/include/$triplet/python3.$minor/pyconfig.h"
[ -f "$include/$triplet/python3.$minor/pyconfig.h" ] ||
  { echo "target_python_headers.sh: $package:$arch holds no $triplet/python3.$minor/pyconfig.h" >&2; exit 1; }
echo "$include"
