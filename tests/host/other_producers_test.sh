#!/bin/sh
# Files that netpbm's pnmtops writes, which nobody here wrote: once the image
# statement stands on one line, 8-bit grey, 4-bit grey and 1-bit pictures load
# to the very source picture (4-bit as pamdepth 255 widens it). pnmtops
# writes lower-case digits and pads each row to whole bytes. As pnmtops
# writes it, the statement is spread over lines of its own, and a colour
# picture ("true 3 colorimage", one data source a component) is refused.
. "$(dirname "$0")/lib.sh"
need pnmtops pamdepth pgmnoise pamthreshold pamtopnm pgmtoppm

# Each line of the matrix, the procedures, "true N" and the operator joins
# the line before it.
join_image() { sed -z 's/\n\([[{]\|image\|true\|colorimage\)/ \1/g' "$1" >"$2"; }

# loads WHAT SOURCE EXPECTED: pnmtops of SOURCE, joined, loads to EXPECTED,
# in chunks of every size from 1 to 9 bytes and in the usual ones.
loads() {
    pnmtops -noturn "$2" >producer.eps 2>/dev/null || { fail "$1: pnmtops failed"; return; }
    join_image producer.eps joined.eps
    for chunk in 1 2 3 4 5 6 7 8 9 65536; do
        ep load --chunk $chunk joined.eps loaded.pnm
        if [ "$rc" -ne 0 ]; then fail "$1, chunk $chunk: status $rc: $(cat err)"; continue; fi
        expect_same_file "$1, chunk $chunk" loaded.pnm "$3"
    done
}

while read -r w h; do
    seed=$((w * 7 + h))
    pgmnoise -randomseed $seed "$w" "$h" >grey8.pgm 2>/dev/null
    loads "8-bit ${w}x$h" grey8.pgm grey8.pgm
    pamdepth 15 grey8.pgm >grey4.pgm
    pamdepth 255 grey4.pgm >grey4-wide.pgm
    loads "4-bit ${w}x$h" grey4.pgm grey4-wide.pgm
    pamthreshold grey8.pgm 2>/dev/null | pamtopnm >bits1.pbm
    loads "1-bit ${w}x$h" bits1.pbm bits1.pbm
done <<'SIZES'
1 1
5 2
53 17
301 4
SIZES

# As pnmtops writes it: no width in front of "image" on its line.
pgmnoise -randomseed 3 4 2 >grey8.pgm 2>/dev/null
pnmtops grey8.pgm >producer.eps 2>/dev/null
ep info producer.eps
expect_rc "statement over several lines" 1
expect_text "statement over several lines" out "producer.eps: not recognized"

# Colour, one data source a component: refused even when joined.
pgmtoppm red grey8.pgm >colour.ppm
pnmtops colour.ppm >producer.eps 2>/dev/null
join_image producer.eps joined.eps
if grep -q ' true 3 colorimage$' joined.eps; then pass; else fail "the colour statement is not joined as expected"; fi
ep info joined.eps
expect_rc "true 3 colorimage" 1
expect_text "true 3 colorimage" out "joined.eps: not recognized"
ep load joined.eps loaded.pnm
expect_rc "true 3 colorimage load" 1

finish
