#!/bin/sh
# epsfilter load writes what the module delivers as netpbm, chosen by the
# depth: 1 bit PBM (1 is black), the other depths with a palette PGM
# through it, 24 bits PPM, 32 bits PAM CMYK. Files with a TIFF preview come
# through the same path.
. "$(dirname "$0")/lib.sh"
need pamfile epstool tifftopnm pamarith pamsumm

# The loader's fixtures serve here too, one for each depth, from the table
# the loader's own tests read (tests/fixtures/loadable_depths.txt): its
# fields are name|fixture|width|height|depth|rows|palette|step|expected, the
# last the output as a printf format.
FIXTURES=$FIX/..
TABLE=$FIXTURES/loadable_depths.txt

# The depths the module loads, as the program lists them from the loader's
# own table (a line "the module loads ... bits per pixel"): every
# one of them must have its row in the fixtures' table, and no row may test
# another.
ep --help
depths_words=$(sed -n 's/^ *the module loads \(.*\) bits per pixel$/\1/p' out)
depths=$(printf '%s\n' "$depths_words" | sed 's/,//g; s/ and / /')
if [ -n "$depths" ]; then pass; else fail "--help lists no depths the module loads"; fi
tested=

# shellcheck disable=SC2034
while IFS='|' read -r name fixture width height depth rows palette step expected; do
    tested="$tested $depth"
    case " $depths " in
    *" $depth "*) pass ;;
    *) fail "$fixture: a case for $depth bits, which the module does not load ($depths)" ;;
    esac
    ep info "$FIXTURES/$fixture"
    if grep -q " bitsPerPixel=$depth " out; then pass; else fail "$fixture: not $depth bits: $(cat out err)"; fi
    ep load "$FIXTURES/$fixture" got.pnm
    if [ "$rc" -ne 0 ]; then fail "$fixture: status $rc: $(cat err)"; continue; fi
    # shellcheck disable=SC2059
    printf "$expected" >expected.pnm
    expect_same_file "$fixture" got.pnm expected.pnm
    if pamfile got.pnm >/dev/null 2>&1; then pass; else fail "$fixture: netpbm cannot read the output"; fi
done <<CASES
$(grep -v '^#' "$TABLE" | tr -d '\r')
CASES
if [ -n "$tested" ]; then pass; else fail "$TABLE: no rows"; fi
for depth in $depths; do
    case "$tested " in
    *" $depth "*) pass ;;
    *) fail "the module loads $depth bits, which no case here tests" ;;
    esac
done

# --rgb: 32-bit CMYK as PPM, each of R, G, B (255 - C)(255 - K) / 255
# rounded, which netpbm's own tools then take.
ep load --rgb "$FIXTURES/raster/colorimage4_width2.eps" got.pnm
expect_rc "load --rgb of CMYK" 0
printf 'P6\n2 1\n255\n\314\276\261\144\133\122' >expected.pnm
expect_same_file "load --rgb of CMYK" got.pnm expected.pnm
if pnmtopng got.pnm >/dev/null 2>&1; then pass; else fail "load --rgb: pnmtopng cannot take the output"; fi
ep load --rgb "$FIXTURES/host/ramp4x2.eps" got.pnm
expect_same_file "load --rgb of grey" got.pnm "$FIXTURES/host/ramp4x2.pgm"

# A depth the loader does not read is refused with the same list.
case " $depths " in
*" 10 "*) fail "the module loads 10 bits: bits10_refused.eps tests no refusal" ;;
*) pass ;;
esac
ep load "$FIXTURES/raster/bits10_refused.eps" got.pnm
expect_rc "10 bits per pixel" 1
expect_text "10 bits per pixel line" err "epsfilter: $FIXTURES/raster/bits10_refused.eps: RC_BAD_FORMAT (-9): the module loads $depths_words bits per pixel, not 10"

# Colour at 4 bits a sample is described as 4 bits a pixel and refused,
# with the reason.
ep load "$FIXTURES/raster/colorimage3_bits4_refused.eps" got.pnm
expect_rc "colorimage of 4-bit samples" 1
expect_text "colorimage of 4-bit samples line" err "epsfilter: $FIXTURES/raster/colorimage3_bits4_refused.eps: RC_BAD_FORMAT (-9): the module reads colour at 8 bits a sample only, not 4 (a colorimage of more than one component)"

# TIFF previews that epstool adds to a file epsfilter saved: the module
# hands them to the TIFF filter beside it, and the pixels must be what
# libtiff's tifftopnm reads from the same TIFF section.
pgmnoise -randomseed 12 40 24 >src.pgm 2>/dev/null
ep save src.pgm src.eps
# The section's place and length stand in bytes 20 to 27 of the header.
cut_tiff() {
    off=$(od -An -tu4 -j20 -N4 "$1" | tr -d ' ')
    len=$(od -An -tu4 -j24 -N4 "$1" | tr -d ' ')
    tail -c +$((off + 1)) "$1" | head -c "$len" >"$2"
}
while read -r name option; do
    # shellcheck disable=SC2086
    if ! epstool --quiet $option src.eps $name.eps >epstool.log 2>&1; then
        fail "$name: epstool failed"; continue
    fi
    ep info $name.eps
    if grep -q "^$name.eps: format=63 width=[0-9]* height=[0-9]*" out; then pass; else fail "$name: info $(cat out err)"; fi
    cut_tiff $name.eps $name.tif
    tifftopnm $name.tif >$name-libtiff.pnm 2>/dev/null
    ep load $name.eps $name-loaded.pnm
    if [ "$rc" -ne 0 ]; then fail "$name: load: $(cat err)"; continue; fi
    if [ "$(head -c 2 $name-loaded.pnm)" = "$(head -c 2 $name-libtiff.pnm)" ] &&
        [ "$(pamarith -difference $name-loaded.pnm $name-libtiff.pnm 2>/dev/null | pamsumm -max -brief 2>/dev/null)" = 0 ]; then
        pass
    else
        fail "$name: loaded pixels differ from tifftopnm's"
    fi
    # The same through the standard streams: the TIFF filter works on the
    # lent handle of a memory file (a pipe) and of the descriptor (a file).
    cat $name.eps | $EPSFILTER load - - >piped.pnm 2>err.raw
    expect_same_file "$name: load from a pipe to the standard output" piped.pnm $name-loaded.pnm
    $EPSFILTER load - - <$name.eps >redirected.pnm 2>err.raw
    expect_same_file "$name: load from a file on the standard input" redirected.pnm $name-loaded.pnm
done <<'PREVIEWS'
grey-preview --add-tiff-preview --device tiffgray
colour-preview --add-tiff6u-preview
PREVIEWS

finish
