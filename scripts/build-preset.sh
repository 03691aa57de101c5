#!/bin/sh
# Configures and builds one preset with its output in build/PRESET.log; when
# either fails, shows the log's tail (the compiler's own words) and says
# where the whole log is.
#   scripts/build-preset.sh PRESET [cmake --build options...]
set -e
cd "$(dirname "$0")/.."
preset=$1
shift
mkdir -p build
log=build/$preset.log
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" "$@"; } >"$log" 2>&1; then
    tail -60 "$log"
    echo "the $preset build failed; its whole output is in $log" >&2
    exit 1
fi
