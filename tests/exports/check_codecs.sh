#!/bin/sh
# The codecs compiled into a libtiff archive, against a list: each codec
# brings a TIFFInit<name> function, and libtiff's table of codecs lists
# every one it was built with.
#   check_codecs.sh NM libtiff.a 'name ...'
set -u
nm=$1 archive=$2 want=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$nm" "$archive" >"$work/symbols" || { echo "cannot read $archive"; exit 1; }
# Defined functions only; a 32-bit Windows archive's names carry a leading
# underscore.
awk '$2 == "T" { n = $3; sub(/^_/, "", n); if (sub(/^TIFFInit/, "", n)) print n }' "$work/symbols" |
    sort -u >"$work/got"
for n in $want; do echo "$n"; done | sort -u >"$work/want"
comm -23 "$work/want" "$work/got" | sed 's/^/codec missing: /'
comm -13 "$work/want" "$work/got" | sed 's/^/codec compiled in but not read: /'
cmp -s "$work/want" "$work/got" || exit 1
echo "codecs as listed: $(tr '\n' ' ' <"$work/got")"
