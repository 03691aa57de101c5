#!/bin/sh
# Installs what the builds and tests need on a Debian machine (bookworm or
# trixie), skipping what is already there. Needs root (or sudo) only when
# something is missing. Also fetches Debian's source package of libtiff, at
# the version scripts/libtiff-versions names for this release, into
# build/deps/tiff: every build makes its static libtiff from it, with the
# codecs the TIFF filter reads and no other.
set -e
cd "$(dirname "$0")/.."
deps=build/deps
versions=scripts/libtiff-versions

release=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)
tiff_version=$(awk -v release="$release" '$1 == release { print $2 }' $versions)
if [ -z "$release" ] || [ -z "$tiff_version" ]; then
    echo "setup: $versions names no libtiff for this machine's release (${release:-no VERSION_CODENAME in /etc/os-release});" \
        "the supported releases are" $(awk '!/^#/ && NF { print $1 }' $versions) >&2
    echo "setup: to try another Debian release, add a line '${release:-RELEASE} VERSION' there," \
        "with a version that 'apt-cache showsrc tiff' lists" >&2
    exit 1
fi
# The version of the fetched sources: the first line of their changelog,
# "tiff (VERSION) SUITE; urgency=...".
changelog_version() {
    sed -n '1s/^tiff (\([^)]*\)).*/\1/p' "$1/debian/changelog" 2>/dev/null
}
tiff_fetched() {
    [ -f $deps/tiff/CMakeLists.txt ] && [ "$(changelog_version $deps/tiff)" = "$tiff_version" ]
}

packages="cmake ninja-build g++ clang googletest libgtest-dev
libbenchmark-dev valgrind g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
binutils-mingw-w64-i686 wine wine32:i386 ghostscript epstool netpbm
libtiff-tools zlib1g-dev libz-mingw-w64-dev dpkg-dev time
python3 groff-base man-db libc6-dev-i386 linux-libc-dev:i386 hyperfine llvm"
# Packages named after the compilers the release brings, once they are
# there: the runtimes (sanitizers, libFuzzer) of the installed clang, and
# for clang -m32 the 32-bit C++ libraries of the GCC whose headers and
# libraries clang takes (the newest it finds, which it names).
versioned_packages() {
    command -v clang >/dev/null 2>&1 || return 0
    clang_major=$(clang -dumpversion | cut -d. -f1)
    gcc_major=$(clang -v 2>&1 | sed -n 's|^Selected GCC installation: .*/||p' | cut -d. -f1)
    [ -n "$gcc_major" ] || gcc_major=$(gcc -dumpversion 2>/dev/null | cut -d. -f1)
    echo "libclang-rt-$clang_major-dev lib32stdc++-$gcc_major-dev lib32gcc-$gcc_major-dev"
}
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
# A package for all architectures (trixie's linux-libc-dev) stands for the
# one of an architecture it names.
missing_of() {
    for p; do
        installed "$p" || { [ "${p%:*}" != "$p" ] && installed "${p%:*}:all"; } || echo "$p"
    done
}
missing=$(missing_of $packages $(versioned_packages))
[ -z "$missing" ] && tiff_fetched && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# Source entries for the Debian mirrors the machine already uses, when it
# has none: the same mirrors, suites and components as its binary entries.
debian_uri='https?://[^ ]*/debian(-security)?/?$'
has_deb_src() {
    grep -qsE '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
        grep -qsiE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
if [ -f $deps/tiff/CMakeLists.txt ] && ! tiff_fetched; then
    echo "setup: $deps/tiff holds tiff $(changelog_version $deps/tiff)," \
        "$versions names $tiff_version for $release: fetching that"
fi
if ! tiff_fetched && ! has_deb_src; then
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
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture (wine32, the 32-bit libraries)"
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
install_packages() {
    [ -n "$*" ] || return 0
    echo "setup: installing" $*
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
install_packages $(missing_of $packages)
# Now that the compilers are there.
install_packages $(missing_of $(versioned_packages))

if ! tiff_fetched; then
    echo "setup: fetching Debian's source package of libtiff $tiff_version into $deps/tiff"
    rm -rf $deps/tiff.fetch
    mkdir -p $deps/tiff.fetch
    if ! (cd $deps/tiff.fetch && apt-get source -q "tiff=$tiff_version") >$deps/tiff.fetch.log 2>&1; then
        tail -5 $deps/tiff.fetch.log
        rm -rf $deps/tiff.fetch $deps/tiff.fetch.log
        offered=$(apt-cache showsrc tiff 2>/dev/null | sed -n 's/^Version: //p' | sort -u -V)
        echo "setup: cannot fetch tiff $tiff_version, the version $versions names for $release;" \
            "the machine's sources offer:" ${offered:-none} >&2
        echo "setup: when Debian has replaced that version, put the one you want on the line" \
            "'$release ...' of $versions and run the set-up again" >&2
        exit 1
    fi
    got=$(changelog_version $deps/tiff.fetch/tiff-*/)
    if [ "$got" != "$tiff_version" ]; then
        echo "setup: apt-get source tiff=$tiff_version gave sources whose debian/changelog says" \
            "${got:-nothing}; check $versions and the machine's deb-src entries" >&2
        rm -rf $deps/tiff.fetch $deps/tiff.fetch.log
        exit 1
    fi
    # Each build made its libtiff from the sources it found once: those made
    # from other sources go, so that every build makes it again.
    if [ -d $deps/tiff ]; then
        rm -rf $deps/tiff
        for cache in build/*/CMakeCache.txt; do
            [ -f "$cache" ] || continue
            b=$(dirname "$cache")
            rm -rf "$b/libtiff"
            find "$b" -maxdepth 3 -type d -name 'libtiff_build-prefix' -prune -exec rm -rf {} +
        done
    fi
    mv $deps/tiff.fetch/tiff-*/ $deps/tiff
    rm -rf $deps/tiff.fetch $deps/tiff.fetch.log
fi
