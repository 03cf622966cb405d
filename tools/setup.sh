#!/usr/bin/env bash
# Makes sure the Debian packages that a stage of the work needs are installed.
#
#   tools/setup.sh program   what building the program needs
#   tools/setup.sh tests     that, and what every stage of tests/run_all.sh needs
#   tools/setup.sh chroot    what tools/chroot_install.sh needs besides
#
# Run as root (as in CI or a fresh container), it installs what is missing
# with apt-get, after an update, and says so. Run as another user, it prints
# the one line that installs what is missing and exits with status 1.
# This is the only place that lists the packages; docs/development.md shows the lists.
set -euo pipefail

program_packages=(
  cmake make g++
  help2man          # the manual page vorlan4(1), made from the program's --help
)
test_packages=(
  libgtest-dev      # the unit tests
  googletest        # GoogleTest's sources, built for the clang and aarch64 stages
  liblapack-dev     # the eigen tests compare with LAPACK's dsyev
  locales           # the sources from which a test makes a Shift-JIS locale (localedef)
  strace            # a batch test makes one opening of a data file fail (strace's fault injection)
  # the aarch64 stage: cross compiler (and its objdump), emulator, the target's
  # C library (its gconv modules convert code page 932) and LAPACK
  g++-aarch64-linux-gnu qemu-user libc6:arm64 liblapack-dev:arm64
  # the clang stage, with LLVM's C++ library and the sanitizers' run-times
  clang libc++-dev libc++abi-dev libclang-rt-14-dev
  # the Windows stage: the mingw-w64 cross compiler and Wine to run its program
  g++-mingw-w64-x86-64-posix wine wine64
  # the pictures of --plot, which the program draws only when PLplot is there;
  # PLplot's Cairo devices draw them as PDF and PNG (--plot-format)
  libplplot-dev pkg-config plplot-driver-cairo
  # the Python module (pybind11, CPython's headers) and its tests: NumPy
  # arrays, pytest, and a Dask cluster on this machine
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
  # the DataFrames of vorlan4.table and vorlan4.dask; the cluster test's
  # packet loss between hosts in network namespaces (iproute2 makes them)
  python3-pandas nftables iproute2
  # the Debian packages: dpkg-shlibdeps (their Depends), file (which files
  # CPack hands it), lintian (their check), man (the manual page's test),
  # bash-completion (its functions, which the completion test drives), and
  # PLplot's C++ library for arm64 (the arm64 package's drawing library)
  dpkg-dev file lintian man-db bash-completion libplplotcxx15:arm64
)
chroot_packages=(
  debootstrap       # a fresh Debian 12 minimal system to install the packages into
)

case "${1:-}" in
  program) wanted=("${program_packages[@]}") ;;
  tests) wanted=("${program_packages[@]}" "${test_packages[@]}") ;;
  list-program) printf '%s\n' "${program_packages[@]}"; exit 0 ;;
  list-tests) printf '%s\n' "${program_packages[@]}" "${test_packages[@]}"; exit 0 ;;
  chroot) wanted=("${chroot_packages[@]}") ;;
  *) echo "usage: tools/setup.sh program|tests|chroot" >&2; exit 2 ;;
esac

# A name without an architecture means this machine's own (or one for all);
# name:arch means that architecture's, installed beside the native one.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=$native
  case "$1" in *:*) arch=${1##*:} ;; esac
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^installed ($arch|all)\$"
}

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture (name:arch) need that architecture known.
foreign=()
for package in "${missing[@]}"; do
  case "$package" in
    *:*) arch=${package##*:}
         dpkg --print-foreign-architectures | grep -qx "$arch" || foreign+=("$arch") ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "vorlan4: these Debian packages are missing: ${missing[*]}" >&2
  for arch in "${foreign[@]}"; do
    echo "  sudo dpkg --add-architecture $arch" >&2
  done
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "vorlan4: installing the missing Debian packages: ${missing[*]}"
for arch in "${foreign[@]}"; do
  dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
