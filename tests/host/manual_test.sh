#!/bin/sh
# The manual page: groff reads it without a single warning, it names every
# command and option the help names, and cmake --install puts it, the
# program and the module where the installed program finds them.
. "$(dirname "$0")/lib.sh"
need groff
page=$HERE/../../host/epsfilter.1

groff -man -ww -z "$page" >groff.txt 2>&1
rc=$?
expect_rc "groff -man -ww -z" 0
if [ ! -s groff.txt ]; then pass; else fail "groff warns:"; sed 's/^/  /' groff.txt | head -10; fi

# Every word of the help that is an option or a command, in the page: its
# text there as man renders it (hyphens and dashes alike).
ep --help
groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' >page.txt
for word in $(grep -oE '(^| )--?[a-z][a-z-]*' out | sort -u) save info load; do
    if grep -qe "$word" page.txt; then pass; else fail "the manual page does not name $word"; fi
done

# The help's examples are the page's, word for word.
sed -n '/^examples:/,$p' out | sed '1d; s/^ *//' >examples.txt
while IFS= read -r example; do
    if grep -qF -e "$example" page.txt; then pass; else fail "the manual page lacks the example: $example"; fi
done <examples.txt

# An installed copy: the program, the module, its TIFF filter and the
# kernel in one folder, the page under share/man/man1.
program=${EPSFILTER##* }
runner=${EPSFILTER%"$program"}
if "${VX_CMAKE:-cmake}" --install "$(dirname "$program")" --prefix "$SCRATCH/installed" >install.txt 2>&1; then pass; else
    fail "cmake --install:"; tail -5 install.txt
fi
if cmp -s "$SCRATCH/installed/share/man/man1/epsfilter.1" "$page"; then pass; else fail "the page is not installed"; fi
installed="$SCRATCH/installed/bin/$(basename "$program")"
cp "$FIX/ramp4x2.eps" ramp.eps
$runner "$installed" info ramp.eps >out.raw 2>err.raw
rc=$?
tr -d '\r' <out.raw >out
expect_rc "installed info" 0
expect_text "installed info" out "ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None"
$runner "$installed" load ramp.eps back.pgm >out.raw 2>err.raw
rc=$?
expect_rc "installed load" 0
expect_same_file "installed load" back.pgm "$FIX/ramp4x2.pgm"

finish
