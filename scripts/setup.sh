#!/bin/sh
# Installs what the builds and tests need on a Debian machine, skipping what
# is already there. Needs root (or sudo) only when something is missing.
# Also fetches Debian's source package of libtiff into build/deps/tiff: the
# builds that cannot use the machine's own libtiff (win32, the sanitizer and
# 32-bit builds) make theirs from it.
set -e
cd "$(dirname "$0")/.."
packages="cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
libbenchmark-dev valgrind g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
binutils-mingw-w64-i686 wine wine32:i386 ghostscript epstool netpbm
libtiff-tools libtiff-dev libz-mingw-w64-dev dpkg-dev time python3 groff-base
man-db lib32stdc++-12-dev lib32gcc-12-dev libc6-dev-i386 linux-libc-dev:i386 hyperfine
llvm"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
deps=build/deps
[ -z "$missing" ] && [ -f $deps/tiff/CMakeLists.txt ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# Source entries for the Debian mirrors the machine already uses, when it
# has none: the same mirrors, suites and components as its binary entries.
debian_uri='https?://[^ ]*/debian(-security)?/?$'
has_deb_src() {
    grep -qsE '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsiE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if [ ! -f $deps/tiff/CMakeLists.txt ] && ! has_deb_src; then
    echo "setup: adding deb-src entries for the machine's Debian mirrors"
    src=$(mktemp)
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v re="$debian_uri" '$1 == "deb" {
            uri = ($2 ~ /^\[/) ? $3 : $2
            if (uri ~ re) { $1 = "deb-src"; print }
        }' "$f"
    done > "$src.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: keep those of a Debian mirror, as deb-src.
        awk -v re="$debian_uri" 'BEGIN { RS = "" }
        {
            n = split($0, line, "\n"); deb = 0; mirror = 0; out = ""
            for (i = 1; i <= n; i++) {
                if (line[i] ~ /^Types:/) { if (line[i] ~ /[ \t]deb([ \t]|$)/) deb = 1; line[i] = "Types: deb-src" }
                if (line[i] ~ /^URIs:/) { u = line[i]; sub(/^URIs:[ \t]*/, "", u); if (u ~ re) mirror = 1 }
                if (line[i] ~ /^Enabled:[ \t]*no/) deb = 0
                if (line[i] !~ /^#/) out = out line[i] "\n"
            }
            if (deb && mirror) printf "%s\n", out
        }' "$f"
    done > "$src.sources"
    [ -s "$src.list" ] && $sudo cp "$src.list" /etc/apt/sources.list.d/vxeps-deb-src.list
    [ -s "$src.sources" ] && $sudo cp "$src.sources" /etc/apt/sources.list.d/vxeps-deb-src.sources
    rm -f "$src" "$src.list" "$src.sources"
fi

# Source package lists are fetched by an update too.
if [ -n "$missing" ] || [ ! -f $deps/tiff/CMakeLists.txt ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
fi
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ ! -f $deps/tiff/CMakeLists.txt ]; then
    echo "setup: fetching Debian's source package of libtiff into $deps/tiff"
    rm -rf $deps/tiff $deps/tiff.fetch
    mkdir -p $deps/tiff.fetch
    # The newest version first; a mirror that lags behind the security
    # archive may lack its files, so the older versions are tried in turn.
    fetched=0
    for v in "" $(apt-cache showsrc tiff 2>/dev/null | sed -n 's/^Version: //p' | sort -r -V); do
        if (cd $deps/tiff.fetch && apt-get source -q "tiff${v:+=$v}") >>$deps/tiff.fetch.log 2>&1; then
            fetched=1
            break
        fi
        rm -rf $deps/tiff.fetch/*
    done
    if [ $fetched = 0 ]; then
        tail -20 $deps/tiff.fetch.log
        echo "setup: apt-get source tiff failed" >&2
        exit 1
    fi
    mv $deps/tiff.fetch/tiff-*/ $deps/tiff
    rm -rf $deps/tiff.fetch $deps/tiff.fetch.log
fi
