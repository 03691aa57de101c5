#!/bin/sh
# The main job: build the module for 32-bit Windows, make a picture, save it
# as EPS through the module under wine, identify it and load it back.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build-preset.sh win32
# The native program too, for the README's examples that follow the demo.
sh scripts/build-preset.sh native --target epsfilter
out=build/demo
mkdir -p "$out"
# A 64 x 48 grey ramp with a diagonal, made with netpbm.
pgmramp -lr 64 48 > "$out/ramp.pgm"
# One wineserver for the whole demo.
export VX_BUILD_DIR="$PWD/build/win32"
sh cmake/wine-run.sh --start
trap 'sh cmake/wine-run.sh --stop' EXIT
run() { sh cmake/wine-run.sh build/win32/epsfilter.exe "$@"; }
run save "$out/ramp.pgm" "$out/ramp.eps"
run info "$out/ramp.eps"
run load "$out/ramp.eps" "$out/ramp-back.pgm"
if cmp -s "$out/ramp.pgm" "$out/ramp-back.pgm" || [ "$(pamsumm -sum -brief "$out/ramp.pgm" 2>/dev/null)" = "$(pamsumm -sum -brief "$out/ramp-back.pgm" 2>/dev/null)" ]; then
    echo "demo: loaded back the same picture"
fi
# The same file with a TIFF preview added by epstool: the module hands it to
# the TIFF filter beside it (format 63).
epstool --quiet --add-tiff-preview --device tiffgray "$out/ramp.eps" "$out/ramp-preview.eps" >/dev/null 2>&1 &&
    run info "$out/ramp-preview.eps" &&
    run load "$out/ramp-preview.eps" "$out/ramp-preview.pgm" &&
    echo "demo: TIFF preview loaded to $PWD/$out/ramp-preview.pgm"
echo "demo: EPS written to $PWD/$out/ramp.eps"
