#!/bin/sh
# What epsfilter save writes: the bytes of the file for pictures of several
# sizes, and the host's conversion of every kind of netpbm picture to 8-bit
# grey, judged against netpbm's own tools where they exist.
. "$(dirname "$0")/lib.sh"
need pgmnoise pamtopnm pamdepth pamtopam pnmtoplainpnm

# save_as WHAT PICTURE EXPECTED.eps
save_as() {
    ep save "$2" got.eps
    if [ "$rc" -ne 0 ]; then fail "$1: status $rc: $(cat err)"; return; fi
    expect_same_file "$1" got.eps "$3"
}

# The 4 x 2 example, to the byte.
save_as "4x2 example" "$FIX/ramp4x2.pgm" "$FIX/ramp4x2.eps"
if [ "$(wc -c <"$FIX/ramp4x2.eps")" -eq 384 ]; then pass; else fail "4x2 example is not 384 bytes"; fi

# Row lengths around the 120-digit line, odd sizes and one pixel. The expected text is written from the file format alone.
while read -r w h; do
    pgmnoise -randomseed $((w * 1000 + h)) "$w" "$h" >pic.pgm 2>/dev/null
    pamtopnm -plain pic.pgm | awk -f "$HERE/expected_eps.awk" >expected.eps
    save_as "${w}x$h" pic.pgm expected.eps
    ep save --bottom-up pic.pgm got.eps
    expect_same_file "${w}x$h stored bottom row first" got.eps expected.eps
done <<'SIZES'
60 1
61 2
120 3
121 1
7 9
1 1
SIZES

# Each kind of picture against the grey picture it must become. The cases
# are printf formats: the input, then the expected grey (maxval 255).
n=0
while IFS='|' read -r what input grey; do
    n=$((n + 1))
    # shellcheck disable=SC2059
    printf "$input" >in$n.pnm
    # shellcheck disable=SC2059
    printf "$grey" >grey$n.pgm
    ep save grey$n.pgm expected$n.eps
    save_as "$what" in$n.pnm expected$n.eps
done <<'CASES'
plain PGM with comments|P2\n# made by hand\n4 2 # size\n255\n0 16 32 255\n128 129 130 131\n|P5 4 2 255\n\000\020\040\377\200\201\202\203
maxval 2 rounds halves up|P5\n3 1\n2\n\000\001\002|P5 3 1 255\n\000\200\377
maxval 65535, big-endian samples|P5\n3 1\n65535\n\000\000\200\200\377\377|P5 3 1 255\n\000\200\377
grey colour is the same grey|P6\n3 1\n255\n\000\000\000\123\123\123\377\377\377|P5 3 1 255\n\000\123\377
primaries by BT.601 weights|P3\n4 1\n255\n255 0 0  0 255 0  0 0 255  1 1 1\n|P5 4 1 255\n\114\226\035\001
luma of exactly one half rounds up|P3\n2 1\n255\n0 0 250  0 0 10\n|P5 2 1 255\n\035\001
colour with maxval 65535|P6\n1 1\n65535\n\377\377\000\000\000\000|P5 1 1 255\n\114
PBM 1 is black, padding bits ignored|P4\n10 2\n\377\377\125\100|P5 10 2 255\n\000\000\000\000\000\000\000\000\000\000\377\000\377\000\377\000\377\000\377\000
plain PBM without blanks|P1\n10 2\n1111111111\n0101010101\n|P5 10 2 255\n\000\000\000\000\000\000\000\000\000\000\377\000\377\000\377\000\377\000\377\000
PAM BLACKANDWHITE 1 is white|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\001\000|P5 2 1 255\n\377\000
PAM grey with alpha|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\100\000\200\377|P5 2 1 255\n\100\200
PAM RGB with alpha|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\377\000\000\011|P5 1 1 255\n\114
PAM without tuple type, depth 3|P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n\000\377\000|P5 1 1 255\n\226
PAM CMYK|P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\000\000\000\000\000\000\000\377\377\000\000\000|P5 3 1 255\n\377\000\263
CASES

# netpbm's own tools make the other forms of one picture.
pgmnoise -randomseed 11 37 5 >noise.pgm 2>/dev/null
ep save noise.pgm noise.eps
pamtopnm -plain noise.pgm >noise.plain.pgm
save_as "plain PGM by pamtopnm" noise.plain.pgm noise.eps
pamdepth 65535 noise.pgm >noise16.pgm
save_as "16-bit PGM by pamdepth" noise16.pgm noise.eps
pamtopnm -plain noise16.pgm >noise16.plain.pgm
save_as "16-bit plain PGM" noise16.plain.pgm noise.eps
pamtopam <noise.pgm >noise.pam
save_as "PAM by pamtopam" noise.pam noise.eps
# A maxval that does not divide 255: pamdepth rounds as the host must.
pamdepth 1000 noise.pgm >noise1000.pgm
pamdepth 255 noise1000.pgm >noise1000to255.pgm
ep save noise1000to255.pgm expected.eps
save_as "maxval 1000 scaled as pamdepth scales" noise1000.pgm expected.eps

finish
