#!/bin/sh
# Ghostscript draws what epsfilter save writes, and the drawn grey values
# must be the picture's. When both sides are multiples of 4, -dEPSCrop at
# 57.6 dpi makes each sample exactly one device pixel and the values come
# back exactly. Other sizes are drawn at 72·W/PW by 72·H/PH dpi times a whole
# factor, and the centre of each cell may be one grey level off (Ghostscript
# rounds its own way when the scale is not whole).
#
# The PNG grey device is used: Ghostscript 10's pgmraw device gives some
# odd values below 16 back one lower, the PNG and TIFF grey devices do not.
. "$(dirname "$0")/lib.sh"
need gs pgmnoise pngtopam pamtopnm ppmtopgm pamdepth pamthreshold

# render EPS OUT RESOLUTION: a grey PGM of what Ghostscript draws.
render() {
    gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r"$3" -sDEVICE=pnggray \
        -sOutputFile=render.png "$1" >gs.log 2>&1 &&
        pngtopam render.png >"$2" 2>/dev/null
}

# drawn WHAT PICTURE GREY [SAVE OPTION]: saves PICTURE, draws it, and
# compares the drawing with GREY (an 8-bit PGM of what it should look like).
drawn() {
    ep save ${4:-} "$2" drawn.eps
    if [ "$rc" -ne 0 ]; then fail "$1: save: $(cat err)"; return; fi
    w=$(pamfile "$3" | sed 's/.* \([0-9]*\) by \([0-9]*\).*/\1/')
    h=$(pamfile "$3" | sed 's/.* \([0-9]*\) by \([0-9]*\).*/\2/')
    if [ $((w % 4)) -eq 0 ] && [ $((h % 4)) -eq 0 ]; then
        k=1 tol=0 res=57.6
    else
        k=5 tol=1
        res=$(awk -v w="$w" -v h="$h" -v k="$k" \
            'BEGIN { printf "%.6fx%.6f", 72 * w * k / int(w * 5 / 4), 72 * h * k / int(h * 5 / 4) }')
    fi
    if ! render drawn.eps drawn.pgm "$res"; then fail "$1: Ghostscript failed"; sed 's/^/  /' gs.log | head -5; return; fi
    pamtopnm -plain "$3" >want.plain
    pamtopnm -plain drawn.pgm >drawn.plain
    if awk -f "$HERE/cells.awk" -v k="$k" -v tol="$tol" want.plain drawn.plain >cells.txt; then pass; else
        fail "$1 (${w}x$h at $res dpi)"; sed 's/^/  /' cells.txt | head -6
    fi
}

while read -r w h; do
    pgmnoise -randomseed $((w * 7 + h)) "$w" "$h" >pic.pgm 2>/dev/null
    drawn "grey ${w}x$h" pic.pgm pic.pgm
    drawn "grey ${w}x$h stored bottom row first" pic.pgm pic.pgm --bottom-up
done <<'SIZES'
4 4
8 4
60 8
64 12
124 4
1 1
3 2
7 9
13 17
61 3
5 130
SIZES

# Every grey level, in one picture.
pgmramp -lr 256 4 >ramp.pgm
drawn "all 256 grey levels" ramp.pgm ramp.pgm

# Colour: netpbm's ppmtopgm weighs the primaries a hair differently, so it
# may be one level off where the drawing is exact.
pgmnoise -randomseed 5 16 8 >r.pgm 2>/dev/null
pgmnoise -randomseed 6 16 8 >g.pgm 2>/dev/null
pgmnoise -randomseed 7 16 8 >b.pgm 2>/dev/null
rgb3toppm r.pgm g.pgm b.pgm >colour.ppm
ep save colour.ppm colour.eps
ppmtopgm colour.ppm >colour-grey.pgm
if render colour.eps colour-drawn.pgm 57.6; then
    pamtopnm -plain colour-grey.pgm >want.plain
    pamtopnm -plain colour-drawn.pgm >drawn.plain
    if awk -f "$HERE/cells.awk" -v k=1 -v tol=1 want.plain drawn.plain >cells.txt; then pass; else
        fail "colour against ppmtopgm"; sed 's/^/  /' cells.txt | head -6
    fi
else
    fail "colour: Ghostscript failed"
fi

# Black and white, and a maxval that does not divide 255.
pgmnoise -randomseed 8 20 12 2>/dev/null | pamthreshold 2>/dev/null | pamtopnm >bw.pbm 2>/dev/null
pamdepth 255 bw.pbm >bw.pgm 2>/dev/null
drawn "PBM" bw.pbm bw.pgm
pgmnoise -randomseed 9 12 8 2>/dev/null | pamdepth 1000 >m1000.pgm
pamdepth 255 m1000.pgm >m1000-255.pgm
drawn "maxval 1000" m1000.pgm m1000-255.pgm

finish
