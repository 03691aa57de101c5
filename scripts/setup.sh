#!/bin/sh
# Installs what the builds and tests need on a Debian machine, skipping what
# is already there. Needs root (or sudo) only when something is missing.
set -e
packages="cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
libbenchmark-dev valgrind g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
binutils-mingw-w64-i686 wine wine32:i386 ghostscript epstool netpbm
libtiff-tools time python3 groff-base man-db lib32stdc++-12-dev lib32gcc-12-dev
libc6-dev-i386 linux-libc-dev:i386 hyperfine"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "setup: installing$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
