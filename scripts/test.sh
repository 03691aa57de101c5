#!/bin/sh
# Every test of every build: win32 under wine, native, native with
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each
# fuzz target from its corpus.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)
status=0
for preset in native native-asan win32; do
    echo "== $preset"
    mkdir -p build
    if ! { cmake --preset $preset && cmake --build --preset $preset -j "$jobs"; } > build/$preset.log 2>&1; then
        tail -60 build/$preset.log
        echo "test: the $preset build failed"
        exit 1
    fi
    ctest --preset $preset -j "$jobs" || status=1
done
if [ -x fuzz/run.sh ]; then
    echo "== fuzz (${VX_FUZZ_SECONDS:-60} s a target)"
    fuzz/run.sh "${VX_FUZZ_SECONDS:-60}" || status=1
fi
exit $status
