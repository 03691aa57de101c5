#!/bin/bash
# Every figure of RESULTS.md in one go: builds both benchmark folders, runs
# the in-process benchmarks (native with Google Benchmark, the Windows build
# under wine with the built-in loop; median of 5 repetitions each), the
# instruction counts and the whole-process comparison. The log goes to
# stdout and to build/bench/results.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
log=$root/build/bench/results.txt
mkdir -p build/bench
{
    echo "== machine"
    echo "$(nproc) CPUs; $(lscpu | grep 'Model name' | sed 's/  */ /g'); $(date -u '+%Y-%m-%d %H:%M UTC'); $(git rev-parse --short HEAD)"
    echo "== build"
    cmake --preset bench >/dev/null && cmake --build build/bench >/dev/null
    cmake --preset win32 -B build/bench-win32 -DVX_BENCH=ON -DVX_TESTS=OFF >/dev/null &&
        cmake --build build/bench-win32 >/dev/null
    echo "built build/bench and build/bench-win32"
    echo "== in process, native (Google Benchmark)"
    (cd build/bench && ./vxeps_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
        grep -E '_median|ERROR|^Benchmark|^---')
    echo "== in process, win32 under wine (built-in timing loop)"
    (cd build/bench-win32 && export VX_BUILD_DIR=$PWD && ../../cmake/wine-run.sh --start &&
        ../../cmake/wine-run.sh ./vxeps_bench.exe --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true </dev/null >wine-bench.txt 2>&1;
        ../../cmake/wine-run.sh --stop; cat wine-bench.txt)
    echo "== instructions per byte (callgrind, native)"
    bench/callgrind.sh build/bench
    echo "== whole process"
    bench/compare.sh
} 2>&1 | tee "$log"
