#!/bin/sh
# Line coverage of the module's folders (module/, scan/, raster/, preview/)
# from a replay of the committed corpora and regressions through the fuzz
# targets, with clang's source coverage (llvm-profdata and llvm-cov).
#
#   fuzz/coverage.sh            report per file on standard output
#
# Environment: VX_COVERAGE_BUILD picks the build folder (default
# build/coverage). The targets are built as for fuzzing, with the coverage
# instrumentation added, and run once over every input (-runs=0).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_COVERAGE_BUILD:-$here/build/coverage}
flags="-fprofile-instr-generate -fcoverage-mapping"
cd "$here"
. fuzz/common.sh
targets=$(fuzz_target_names)
build_targets fuzz/coverage.sh -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON -DVX_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=""
for t in $targets; do
    folders="fuzz/corpus/${t}_fuzz"
    [ -d "fuzz/regressions/${t}_fuzz" ] && folders="$folders fuzz/regressions/${t}_fuzz"
    LLVM_PROFILE_FILE="$build/profiles/$t-%p.profraw" \
        "$build/${t}_fuzz" -runs=0 -timeout=20 -rss_limit_mb=4096 $folders >"$build/$t.log" 2>&1 || {
        tail -5 "$build/$t.log"
        echo "fuzz/coverage.sh: the replay of $t failed" >&2
        exit 1
    }
    if [ -z "$objects" ]; then objects="$build/${t}_fuzz"; else objects="$objects -object $build/${t}_fuzz"; fi
done
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/replay.profdata"
# shellcheck disable=SC2086
llvm-cov-14 report $objects -instr-profile="$build/replay.profdata" \
    "$here/module" "$here/scan" "$here/raster" "$here/preview"
