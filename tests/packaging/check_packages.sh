#!/usr/bin/env bash
# The Debian packages, built and checked: for amd64 (build-deb/) and for
# arm64 from the cross build (build-deb-arm64/, the program linked statically
# there too), each made with `cpack -G DEB` from a build configured for /usr.
# For every package: its files (dpkg-deb -c) against the layout it must have,
# its control fields (dpkg-deb -f), lintian with no error and no warning that
# is not overridden and explained. Then each vorlan4 package is unpacked
# (dpkg-deb -x) into a scratch folder and its program run on a copy of the
# sample drive it ships, from another current folder, with --export and
# --plot: the score file, the tables and the pictures. The arm64 program runs
# under qemu-aarch64, which cannot start another program of the target
# itself, so there the run with --plot is made by vorlan4-plot directly; its
# score file and tables must be the bytes of the amd64 run. The arm64 Python
# module is built with the target's pyconfig.h from Debian's
# libpython3.X-dev:arm64 (tools/target_python_headers.sh: downloaded and
# unpacked, not installed) and imported under qemu-aarch64 by an arm64
# CPython and NumPy unpacked the same way from Debian's packages; its score
# file must be the bytes of the arm64 program's. Where the downloads fail
# (no network to Debian's mirror) the stage says so and checks the rest. Last,
# `cmake --install` of the amd64 build under another prefix must give the
# package's layout, and its program must find its drawing library there;
# after a build of the program alone it must install the program's files and
# say that it installs no Python module, and before any build nothing.
#
#   tests/packaging/check_packages.sh [amd64|arm64]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
jobs="${JOBS:-$(nproc)}"
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64 arm64)
version=$(sed -n 's/^project(vorlan4 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

build_packages() {  # ARCH [PYTHON_HEADERS]: configures, builds and packs; prints the build folder
  local arch=$1 folder=build-deb options=()
  if [ "$arch" = arm64 ]; then
    folder=build-deb-arm64
    # The toolchain's -static-libstdc++ would turn -static-pie into a program
    # that needs the shared C library: the static program gets neither.
    options=(--toolchain cmake/aarch64-linux-gnu.cmake -DVORLAN4_STATIC=ON -DCMAKE_EXE_LINKER_FLAGS=
             -DPLPLOT_CXX_LIBRARY=/usr/lib/aarch64-linux-gnu/libplplotcxx.so.15
             "-DVORLAN4_TARGET_PYTHON_INCLUDE_DIR=${2:-}")
  fi
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVORLAN4_TESTS=OFF -DVORLAN4_BENCH=OFF "${options[@]}" >/dev/null
  cmake --build "$folder" -j"$jobs" >/dev/null
  rm -f "$folder"/*.deb
  (cd "$folder" && cpack -G DEB >/dev/null)
  echo "$folder"
}

# The files a package must hold (besides its folders), one a line, sorted.
expected_files() {
  case $1 in
    vorlan4) printf '%s\n' /usr/bin/vorlan4 /usr/lib/vorlan4/libvorlan4_pictures.so \
               /usr/lib/vorlan4/vorlan4-plot /usr/share/bash-completion/completions/vorlan4 \
               /usr/share/doc/vorlan4/README.md /usr/share/doc/vorlan4/changelog.gz \
               /usr/share/doc/vorlan4/copyright /usr/share/lintian/overrides/vorlan4 \
               /usr/share/man/man1/vorlan4.1.gz
             (cd examples && find drive-d -type f ! -name '.git*' ! -name '*.pc[ts]' && echo README.md) |
               sed 's|^|/usr/share/doc/vorlan4/examples/|'
             (cd docs && find . -type f \( -name '*.md' -o -name '*.svg' \)) |
               sed 's|^\./|/usr/share/doc/vorlan4/docs/|' ;;
  esac | LC_ALL=C sort
}

check_package() {  # FILE NAME ARCH
  local deb=$1 name=$2 arch=$3
  [ -f "$deb" ] || { fail "no $deb"; return; }
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort > "$scratch/files"
  if [ "$name" = vorlan4 ]; then
    expected_files vorlan4 > "$scratch/expected"
    diff -u "$scratch/expected" "$scratch/files" >&2 || fail "$deb does not hold the files it should"
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' | grep . >&2 && fail "$deb: files not owned by root"
  else
    grep -qE '^/usr/lib/python3/dist-packages/' "$scratch/files" ||
      fail "$deb holds nothing where Debian's Python 3 looks for modules"
    grep -vE '^/usr/(lib/python3/dist-packages|share/doc/python3-vorlan4)/' "$scratch/files" >&2 &&
      fail "$deb holds files outside the module's folders"
    # the package vorlan4: its Python files, its stub and the compiled module
    for file in __init__.py __init__.pyi py.typed dask/__init__.py dask/__main__.py; do
      grep -qx "/usr/lib/python3/dist-packages/vorlan4/$file" "$scratch/files" || fail "$deb lacks vorlan4/$file"
    done
    grep -qE '^/usr/lib/python3/dist-packages/vorlan4/_vorlan4\.cpython-3[0-9]+-[a-z0-9_]+-linux-gnu\.so$' \
      "$scratch/files" || fail "$deb lacks the compiled module vorlan4/_vorlan4"
  fi
  local field value
  for field in Package:$name Version:$version Architecture:$arch; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$value" = "${field#*:}" ] || fail "$deb: ${field%%:*} is '$value', not '${field#*:}'"
  done
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  case $name in
    vorlan4) for wanted in 'libc6 (>=' 'libplplotcxx15 (>='; do
               [[ $depends == *"$wanted"* ]] || fail "$deb: Depends '$depends' lacks $wanted"
             done ;;
    python3-vorlan4) for wanted in 'libc6 (>=' 'python3 (>=' 'python3 (<<' python3-numpy; do
               [[ $depends == *"$wanted"* ]] || fail "$deb: Depends '$depends' lacks $wanted"
             done ;;
  esac
  echo "$deb: Depends: $depends"
  local status=0
  lintian --fail-on error,warning "$deb" > "$scratch/lintian" 2>&1 || status=$?
  grep -v 'running with root privileges' "$scratch/lintian" >&2 || true
  [ $status -eq 0 ] || fail "lintian on $deb (status $status)"
}

run_unpacked() {  # FILE ARCH: the program of the unpacked package on the sample
  local deb=$1 arch=$2 tree=$scratch/tree-$2 runner=() plot_program
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  cp -r "$tree/usr/share/doc/vorlan4/examples/drive-d" "$scratch/d-$arch"
  plot_program=$tree/usr/bin/vorlan4
  # The program is linked statically: no interpreter, no library needed.
  if readelf -lW "$tree/usr/bin/vorlan4" | grep -q INTERP ||
     readelf -dW "$tree/usr/bin/vorlan4" | grep -q NEEDED; then
    fail "the $arch program of $deb is not linked statically"
  fi
  if [ "$arch" = arm64 ]; then
    runner=(qemu-aarch64 -L /)
    plot_program=$tree/usr/lib/vorlan4/vorlan4-plot
  fi
  # From another folder, so that nothing is found in the current one.
  (cd "$scratch" && printf '1\nsample\n' |
     "${runner[@]}" "$plot_program" --drive d="$scratch/d-$arch" --export --plot > "$scratch/console-$arch") ||
    fail "the $arch program of $deb failed on the sample with --plot"
  grep -q 'sample.pct' "$scratch/console-$arch" || fail "no score file told by the $arch program"
  local map=$scratch/d-$arch/data/map file
  for file in sample.pct sample.at.eigen.csv sample.at.loadings.csv sample.at.scores.csv \
              sample.at.leads.csv sample.at.scree.svg sample.at.shares.svg sample.at.loadings.svg; do
    [ -s "$map/$file" ] || fail "the $arch program of $deb wrote no $file"
  done
  head -c 200 "$map/sample.at.scree.svg" | grep -q '<svg' || fail "$arch: sample.at.scree.svg is no SVG"
  # The static program itself, in a batch, without --plot.
  (cd / && "${runner[@]}" "$tree/usr/bin/vorlan4" -q "$map/at120.txt") ||
    fail "the $arch program of $deb failed on a batch"
  [ -s "$map/at120.pct" ] || fail "$arch: the batch wrote no at120.pct"
}

# The arm64 Python package's module, imported by Debian's arm64 CPython
# under qemu-aarch64 (interpreter, standard library, expat and NumPy unpacked
# from their packages into the scratch folder): it must analyse a map of the
# sample as the arm64 program did.
run_python_arm64() {  # FILE
  local deb=$1 tree=$scratch/tree-python-arm64 root=$scratch/python-arm64 downloads=$scratch/downloads
  local minor package
  minor=$(/usr/bin/python3 -c 'import sys; print(sys.version_info[1])')
  mkdir -p "$tree" "$root" "$downloads"
  dpkg-deb -x "$deb" "$tree"
  # apt's download runs as _apt, which must reach the folder.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chmod o+x "$scratch"
    chown _apt "$downloads"
  fi
  if ! (cd "$downloads" && apt-get -qq download python3.$minor-minimal:arm64 libpython3.$minor-minimal:arm64 \
          libpython3.$minor-stdlib:arm64 libexpat1:arm64 python3-numpy:arm64) >&2; then
    echo "NOTE: cannot download Debian's arm64 CPython and NumPy (apt-get download);" \
         "the arm64 Python module is packaged and checked but not imported" >&2
    return
  fi
  for package in "$downloads"/*.deb; do dpkg-deb -x "$package" "$root"; done
  local map=$scratch/d-arm64/data/map
  env -i PATH="$PATH" PYTHONHOME="$root/usr" PYTHONPATH="$tree/usr/lib/python3/dist-packages" \
    PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH="$root/usr/lib/aarch64-linux-gnu:$root/lib/aarch64-linux-gnu" \
    qemu-aarch64 -L / "$root/usr/bin/python3.$minor" -s -c '
import sys, numpy, vorlan4
result = vorlan4.analyse(sys.argv[1])
result.write_score_file(sys.argv[2])
assert result.eigenvalues.dtype == numpy.float32 and result.record_count > 0
print(vorlan4._vorlan4.__file__)' "$map/at120.txt" "$scratch/at120-python-arm64.pct" > "$scratch/python-arm64.out" ||
    { fail "the arm64 Python module of $deb does not import or analyse under qemu-aarch64"; return; }
  grep -qx "$tree/usr/lib/python3/dist-packages/vorlan4/_vorlan4.cpython-3$minor-aarch64-linux-gnu.so" \
    "$scratch/python-arm64.out" ||
    { fail "arm64: the module imported is not the package's: $(cat "$scratch/python-arm64.out")"; return; }
  cmp "$scratch/at120-python-arm64.pct" "$map/at120.pct" >&2 ||
    { fail "arm64: the Python module's score file of at120 differs from the program's"; return; }
  echo "$deb: imported by Debian's arm64 Python 3.$minor under qemu-aarch64, the program's score file"
}

for arch in "${architectures[@]}"; do
  python_headers="" python_expected=""
  if [ "$arch" = arm64 ]; then
    # The target's pyconfig.h, kept in the build folder for the next run.
    if python_headers=$(tools/target_python_headers.sh arm64 "$PWD/build-deb-arm64/target-python"); then
      python_expected=yes
    else
      python_headers=""
      echo "NOTE: no arm64 pyconfig.h (libpython3.X-dev:arm64 not downloaded): no python3-vorlan4 arm64 package" >&2
    fi
  fi
  folder=$(build_packages "$arch" "$python_headers")
  check_package "$folder/vorlan4_${version}_$arch.deb" vorlan4 "$arch"
  if [ -n "$(find "$folder" -maxdepth 1 -name "python3-vorlan4_*.deb")" ]; then
    check_package "$folder/python3-vorlan4_${version}_$arch.deb" python3-vorlan4 "$arch"
  elif [ -n "$python_expected" ]; then
    fail "$folder: no python3-vorlan4 package, though the target's pyconfig.h is there"
  else
    echo "$folder: no python3-vorlan4 package (the build has no Python module)"
  fi
  run_unpacked "$folder/vorlan4_${version}_$arch.deb" "$arch"
  if [ "$arch" = arm64 ] && [ -f "$folder/python3-vorlan4_${version}_$arch.deb" ]; then
    run_python_arm64 "$folder/python3-vorlan4_${version}_$arch.deb"
  fi
done

# `cmake --install` under another prefix: the same files as the package.
if [ -d "$scratch/tree-amd64" ]; then
  prefix=$scratch/prefix
  cmake --install build-deb --prefix "$prefix" >/dev/null
  (cd "$prefix" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) > "$scratch/installed"
  # Both packages, less the Python package's own copy of the documentation.
  for deb in build-deb/python3-vorlan4_*.deb; do
    [ -f "$deb" ] && dpkg-deb -x "$deb" "$scratch/tree-amd64"
  done
  (cd "$scratch/tree-amd64/usr" && find . ! -type d ! -path './share/doc/python3-vorlan4/*' |
     sed 's|^\.||' | LC_ALL=C sort) > "$scratch/packaged"
  diff -u "$scratch/packaged" "$scratch/installed" >&2 ||
    fail "cmake --install --prefix gives another layout than the package"
  cp -r examples/drive-d "$scratch/d-prefix"
  (cd / && printf '1\nsample\n' | "$prefix/bin/vorlan4" --drive d="$scratch/d-prefix" --plot >/dev/null) ||
    fail "the program installed under $prefix failed with --plot"
  [ -s "$scratch/d-prefix/data/map/sample.at.scree.svg" ] || fail "no picture from the program under $prefix"
fi

# The quick start's build, the program alone (examples/run_sample.sh:
# --target vorlan4): `cmake --install` installs what the program's package
# holds, the manual page and the completion included, and says that the
# Python module is not built. Before any build it installs nothing and names
# what is missing.
partial=$scratch/build-program
cmake -S . -B "$partial" -DCMAKE_BUILD_TYPE=Release -DVORLAN4_TESTS=OFF -DVORLAN4_BENCH=OFF >/dev/null
if cmake --install "$partial" --prefix "$scratch/prefix-unbuilt" > "$scratch/unbuilt.log" 2>&1; then
  fail "cmake --install of a build not yet made installed without its files"
else
  # CMake breaks the message into lines at blanks.
  said=$(tr -s ' \n' '  ' < "$scratch/unbuilt.log")
  [[ $said == *"has not made "*"$partial/app/vorlan4 "* && $said == *"cmake --build $partial --target vorlan4\` makes them"* ]] ||
    fail "cmake --install of a build not yet made does not say what it lacks: $said"
fi
[ ! -e "$scratch/prefix-unbuilt" ] || fail "cmake --install of a build not yet made installed files"
cmake --build "$partial" -j"$jobs" --target vorlan4 >/dev/null
if cmake --install "$partial" --prefix "$scratch/prefix-program" > "$scratch/program.log" 2>&1; then
  for file in bin/vorlan4 lib/vorlan4/libvorlan4_pictures.so share/man/man1/vorlan4.1.gz \
              share/bash-completion/completions/vorlan4 share/doc/vorlan4/changelog.gz; do
    [ -s "$scratch/prefix-program/$file" ] || fail "cmake --install after --target vorlan4 installed no $file"
  done
  if [ -f "$partial/python/cmake_install.cmake" ]; then
    grep -q "the Python module is not built, so it is not installed" "$scratch/program.log" ||
      fail "cmake --install after --target vorlan4 does not say that it installs no Python module"
    ! find "$scratch/prefix-program" -name 'vorlan4*.so' -path '*python*' | grep -q . ||
      fail "cmake --install after --target vorlan4 installed a Python module"
  fi
else
  fail "cmake --install after --target vorlan4 failed: $(cat "$scratch/program.log")"
fi

# The figures are the same bits on both processors.
if [ -d "$scratch/d-amd64" ] && [ -d "$scratch/d-arm64" ]; then
  for file in sample.pct sample.at.eigen.csv sample.at.loadings.csv sample.at.scores.csv \
              sample.at.leads.csv at120.pct; do
    cmp -s "$scratch/d-amd64/data/map/$file" "$scratch/d-arm64/data/map/$file" ||
      fail "$file differs between the amd64 and arm64 packages"
  done
fi

echo "check_packages.sh: $failures checks failed for ${architectures[*]}"
if [ $failures -ne 0 ]; then
  exit 1
fi
echo "check_packages.sh: the packages of ${architectures[*]} hold what they should, pass lintian and run"
