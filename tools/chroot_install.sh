#!/usr/bin/env bash
# The Debian packages on a fresh Debian 12: makes a minimal system
# (debootstrap --variant=minbase bookworm, from Debian's mirror) in a scratch
# folder and, in a chroot there,
#   1. installs the packages with apt-get install ./FILE.deb alone, which must
#      pull in every dependency; every path of `dpkg -L` must be there;
#   2. runs what a user runs: `man vorlan4`, the completion in bash, the sample
#      in the dialogue (replies piped) and as a batch with --export --plot from
#      another folder, `python3 -c "import vorlan4"` when the Python package is
#      there;
#   3. purges the packages and what apt pulled in for them, and compares the
#      file system with what it was before: nothing may be left (the page
#      that `man` formatted into man-db's cache, /var/cache/man, is told);
#   4. installs an older version of vorlan4 (this package relabelled
#      VERSION~older, with one file more that the new version no longer has),
#      the new packages over it (every path of `dpkg -L` there, the older
#      version's own file gone), removes and purges them: nothing left again.
#
#   tools/chroot_install.sh [VORLAN4.deb [PYTHON3-VORLAN4.deb]]
#
# Without arguments it builds the packages of this machine's processor in
# build-deb/ (tests/packaging/check_packages.sh does the same and checks
# them). Needs root and debootstrap (tools/setup.sh chroot). KEEP_CHROOT=1
# keeps the chroot (/tmp/vorlan4-chroot.*) for a look; MIRROR= another mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
mirror=${MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "chroot_install.sh: run it as root" >&2; exit 1; }
tools/setup.sh chroot

debs=("$@")
if [ ${#debs[@]} -eq 0 ]; then
  cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVORLAN4_TESTS=OFF -DVORLAN4_BENCH=OFF >/dev/null
  cmake --build build-deb -j"${JOBS:-$(nproc)}" >/dev/null
  rm -f build-deb/*.deb
  (cd build-deb && cpack -G DEB >/dev/null)
  debs=(build-deb/vorlan4_*.deb)
  for python in build-deb/python3-vorlan4_*.deb; do
    [ -f "$python" ] && debs+=("$python")
  done
fi
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "chroot_install.sh: no $deb" >&2; exit 1; }
done

root=$(mktemp -d /tmp/vorlan4-chroot.XXXXXX)
chmod 755 "$root"  # the system's own users (man, _apt) must reach their files
cleanup() {
  umount "$root/dev/pts" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -f "$root".*
  if [ "${KEEP_CHROOT:-}" = 1 ]; then echo "chroot kept in $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT
step() { echo; echo "=== $*"; }

step "debootstrap --variant=minbase bookworm from $mirror"
started=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
echo "made in $((SECONDS - started)) s: $(du -sh "$root" | cut -f1)"
security=${mirror%/debian}/debian-security
cat > "$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
              LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -q >/dev/null
# man and bash-completion, for the user's checks; installed before the
# snapshot, as a user would have them already.
in_root apt-get install -y -q --no-install-recommends man-db bash-completion >/dev/null

# The file system as it is, less what changes with any apt run.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \
     -o -path ./run -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \) -prune \
     -o -print | LC_ALL=C sort)
}
snapshot > "$root.before"
in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort > "$root.packages"

mkdir -p "$root/tmp/debs"
new=() python=""
for deb in "${debs[@]}"; do
  cp "$deb" "$root/tmp/debs/"
  new+=("/tmp/debs/$(basename "$deb")")
  case $(basename "$deb") in python3-vorlan4_*) python=1 ;; esac
done
packages=(vorlan4)
[ -n "$python" ] && packages+=(python3-vorlan4)
version=$(dpkg-deb -f "${debs[0]}" Version)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

install_new() {
  step "apt-get install ${new[*]}"
  in_root apt-get install -y -q "${new[@]}" > "$root.install.log" 2>&1 ||
    { cat "$root.install.log" >&2; exit 1; }
  sed -n '/^The following NEW packages/,/^[0-9]* upgraded/p' "$root.install.log"
  rm -f "$root.install.log"
  in_root dpkg-query -W -f='installed: ${Package} ${Version}\n' "${packages[@]}"
  [ "$(in_root dpkg-query -W -f='${Version}' vorlan4)" = "$version" ] || fail "vorlan4 $version is not installed"
  local package path count
  for package in "${packages[@]}"; do
    count=0
    while IFS= read -r path; do
      [ -e "$root$path" ] || fail "$package: $path of dpkg -L is missing"
      count=$((count + 1))
    done < <(in_root dpkg -L "$package")
    echo "$package: all $count paths of dpkg -L are there"
  done
}

purge_all() {
  step "apt-get purge ${packages[*]}, then apt-get autoremove --purge"
  in_root apt-get purge -y -q "${packages[@]}" | grep -E '^(Removing|Purging)' || true
  in_root apt-get autoremove --purge -y -q > "$root.purge.log" 2>&1
  echo "$(grep -c '^Removing' "$root.purge.log" || true) packages that came with them removed and purged"
  # What apt keeps for the recommendations of others (ca-certificates) came
  # with them too: purged by name.
  local kept
  kept=$(in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort | comm -13 "$root.packages" - | tr '\n' ' ')
  if [ -n "$kept" ]; then
    in_root apt-get purge -y -q $kept > "$root.purge.log" 2>&1
    echo "purged as well, which apt kept: $kept"
  fi
  rm -f "$root.purge.log"
  snapshot > "$root.after"
  if diff "$root.before" "$root.after" > "$root.diff"; then
    echo "the file system is as it was before ($(wc -l < "$root.before") paths compared)"
  else
    fail "the file system differs from before (< before, > after):"
    head -40 "$root.diff" >&2
  fi
  # man-db's own cache of formatted pages is man-db's: `man vorlan4` put the
  # page there, and man-db's daily job deletes it once it is a week unread.
  local left cached
  left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp/debs -o -path ./var/cache/man \) -prune \
           -o -iname '*vorlan4*' -print)
  [ -z "$left" ] || fail "left behind: $left"
  cached=$(cd "$root" && find ./var/cache/man -iname '*vorlan4*' | tr '\n' ' ')
  [ -z "$cached" ] || echo "note: man-db's cache of formatted pages holds $cached(made by man vorlan4; man-db's daily job deletes it)"
}

install_new

step "what a user runs"
in_root vorlan4 --version
in_root sh -c 'MANWIDTH=80 man vorlan4 2>/dev/null | head -12'
in_root man -w vorlan4
completed=$(in_root bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader vorlan4
  COMP_WORDS=(vorlan4 --fi); COMP_CWORD=1; COMP_LINE="vorlan4 --fi"; COMP_POINT=${#COMP_LINE}
  _vorlan4 vorlan4 --fi vorlan4; echo "${COMPREPLY[*]}"')
echo "bash: vorlan4 --fi<TAB> gives: $completed"
[ "$completed" = --files-from ] || fail "the completion in bash"
in_root sh -c 'mkdir -p /root/work && cp -r /usr/share/doc/vorlan4/examples/drive-d /root/work/d'
echo "--- the dialogue, replies piped:"
in_root sh -c 'cd / && printf "1\nsample\n" | vorlan4 --drive d=/root/work/d' | sed -n '1p;8,12p;$p' ||
  fail "the dialogue on the sample"
echo "--- a batch with --export --plot, from /tmp:"
in_root sh -c 'cd /tmp && vorlan4 --export --plot /root/work/d/data/map/sample.txt /root/work/d/data/map/stt250.stt' |
  grep -E '^==>|作成' || fail "the batch with --export --plot"
echo "--- the pictures as PDF and PNG (PLplot's Cairo devices, which the package recommends):"
in_root sh -c 'cd /tmp && vorlan4 -q --plot-format pdf,png /root/work/d/data/map/at120.txt' ||
  fail "the batch with --plot-format pdf,png"
in_root sh -c 'ls /root/work/d/data/map/' | tr '\n' ' '; echo
for file in sample.at.scree.svg sample.at.loadings.csv stt250.stt.shares.svg stt250.pcs \
            at120.at.scree.pdf at120.at.shares.png; do
  [ -s "$root/root/work/d/data/map/$file" ] || fail "no $file"
done
if [ -n "$python" ]; then
  # The module's eigenvalues are the bits of the program's table.
  in_root python3 -c '
import numpy as np, vorlan4
r = vorlan4.analyse("/root/work/d/data/map/sample.txt")
table = np.loadtxt("/root/work/d/data/map/sample.at.eigen.csv", delimiter=",", skiprows=1, usecols=1)
same = (r.eigenvalues.view(np.uint32) == table.astype(np.float32).view(np.uint32)).all()
print("python3: vorlan4", vorlan4.__version__, "from", vorlan4.__file__)
print("python3: vorlan4.analyse(sample.txt):", r.record_count, "records, eigenvalues as the program wrote them:", same)
assert same' || fail "python3: import vorlan4 and an analysis"
fi
rm -rf "$root/root/work"
purge_all

step "an older version (the package relabelled ${version}~older, with one file more), then this one over it"
old_tree=$root/tmp/older
dpkg-deb -R "${debs[0]}" "$old_tree"
sed -i "s/^Version: .*/Version: ${version}~older/" "$old_tree/DEBIAN/control"
echo "dropped in the next version" > "$old_tree/usr/share/doc/vorlan4/OLDER"
(cd "$old_tree" && find usr -type f -exec md5sum {} + > DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$old_tree" "$root/tmp/debs/vorlan4_${version}~older.deb" >/dev/null
rm -rf "$old_tree"
in_root apt-get install -y -q "/tmp/debs/vorlan4_${version}~older.deb" > "$root.install.log" 2>&1 ||
  { cat "$root.install.log" >&2; exit 1; }
rm -f "$root.install.log"
in_root dpkg-query -W -f='installed: ${Package} ${Version}\n' vorlan4
[ -e "$root/usr/share/doc/vorlan4/OLDER" ] || fail "the older version's own file is not there"
install_new
[ -e "$root/usr/share/doc/vorlan4/OLDER" ] && fail "the older version's own file is left"
echo "the older version's own file is gone"
in_root vorlan4 --version
purge_all
rm -f "$root.before" "$root.after" "$root.diff" "$root.packages"

echo
if [ $failures -ne 0 ]; then
  echo "chroot_install.sh: $failures failures" >&2
  exit 1
fi
echo "chroot_install.sh: installed fresh and over an older version, ran, removed and purged without a trace"
