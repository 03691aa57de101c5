#!/bin/sh
# A module whose TIFF filter cannot be loaded beside it (missing, or a file
# that is no library) takes every file with a TIFF preview for one it does
# not read: the host says why, once a run, on stderr before the first such
# answer, and never while the filter is there or no preview file is asked.
. "$(dirname "$0")/lib.sh"

program_dir=$(dirname "${EPSFILTER##* }")
T=$FIX/../tiff
cp "$T/mono1_tiffg4.eps" g4.eps
cp "$T/rgb24_tiff24nc.eps" rgb.eps
# Past the first part a stream is read in: load identifies it first.
cp "$T/cmyk32_tiff32nc.eps" cmyk.eps
cp "$FIX/ramp4x2.eps" ramp.eps
mkdir -p alone broken
cp "$program_dir/VXEPS62N.dll" alone/
cp "$program_dir/VXEPS62N.dll" broken/
echo "no library" >broken/VXTIF62N.DLL
warning='^epsfilter: warning: the TIFF filter VXTIF62N.DLL could not be loaded beside .*VXEPS62N\.dll; files with a TIFF preview are not recognized$'

# expect_warnings WHAT COUNT: the last ep's stderr holds COUNT warnings.
expect_warnings() {
    n=$(grep -c "$warning" err)
    if [ "$n" -eq "$2" ]; then pass; else fail "$1: $n warnings, $2 expected"; sed 's/^/  stderr: /' err | head -5; fi
}

# WHAT|MODULE|EXPECTED STATUS|WARNINGS|COMMAND...
while IFS='|' read -r what module status warnings args; do
    # shellcheck disable=SC2086
    ep ${module:+--module "$module"} $args
    expect_rc "$what" "$status"
    expect_warnings "$what" "$warnings"
done <<'CASES'
info of two preview files and a PostScript file, filter missing|alone/VXEPS62N.dll|1|1|info g4.eps ramp.eps rgb.eps
info of two preview files, the filter no library|broken/VXEPS62N.dll|1|1|info g4.eps rgb.eps
info of PostScript alone, filter missing|alone/VXEPS62N.dll|0|0|info ramp.eps
info of preview files with the filter beside||0|0|info g4.eps rgb.eps
load of a preview file, filter missing|alone/VXEPS62N.dll|1|1|load g4.eps got.pbm
load of a preview file with the filter beside||0|0|load g4.eps got.pbm
CASES

# The warning stands before the answers it explains, each file still
# gets its line, and load's failure line follows it.
$EPSFILTER --module alone/VXEPS62N.dll info ramp.eps g4.eps rgb.eps >both.raw 2>&1
tr -d '\r' <both.raw | sed 's/beside .*VXEPS62N.dll;/beside MODULE;/' >both
expect_text "info: the warning before the first preview file's line" both "ramp.eps: format=16 width=4 height=2 bitsPerPixel=8 imageSize=8 compression=None
epsfilter: warning: the TIFF filter VXTIF62N.DLL could not be loaded beside MODULE; files with a TIFF preview are not recognized
g4.eps: not recognized
rgb.eps: not recognized"
cat cmyk.eps | $EPSFILTER --module alone/VXEPS62N.dll load - got.pam >out.raw 2>err.raw
rc=$?
tr -d '\r' <err.raw | sed 's/beside .*VXEPS62N.dll;/beside MODULE;/' >err
expect_rc "load of a preview stream, filter missing" 1
expect_text "load of a preview stream, filter missing" err "epsfilter: warning: the TIFF filter VXTIF62N.DLL could not be loaded beside MODULE; files with a TIFF preview are not recognized
epsfilter: -: RC_BAD_FORMAT (-9): not an EPS file the module reads"
finish
