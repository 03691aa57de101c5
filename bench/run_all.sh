#!/bin/bash
# Every figure of RESULTS.md in one go: builds both benchmark folders, runs
# the in-process benchmarks (native with Google Benchmark, the Windows build
# under wine with the built-in loop; median of 5 repetitions each), the
# instruction counts, the whole-process comparison with pnmtops and
# Ghostscript, and the whole-process figures against the I/O floor and
# /bin/true. Everything timed runs pinned to a few CPUs (VX_CPUS, default
# the last three; the in-process benchmarks to the last one of them). The
# log goes to stdout and to build/bench/results.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
log=$root/build/bench/results.txt
mkdir -p build/bench
n=$(nproc)
export VX_CPUS=${VX_CPUS:-$((n > 3 ? n - 3 : 0))-$((n - 1))}
one=${VX_CPUS##*[-,]}
missing=""
for tool in hyperfine python3 taskset pnmtops pgmnoise gs valgrind /usr/bin/time wine; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -z "$missing" ] || { echo "run_all: missing$missing (scripts/setup.sh installs them)" >&2; exit 1; }
command -v perf >/dev/null || echo "run_all: perf (linux-perf) is missing: the profile of where the time goes is left out" >&2
{
    echo "== machine"
    echo "$n CPUs; $(lscpu | grep 'Model name' | sed 's/  */ /g'); flags:$(grep -o -w 'avx2\|avx512f\|avx512bw\|avx512vbmi\|avx512_vbmi2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' (with changes)'); pinned to CPUs $VX_CPUS"
    echo "== build"
    cmake --preset bench >/dev/null && cmake --build build/bench >/dev/null
    cmake --preset win32 -B build/bench-win32 -DVX_BENCH=ON -DVX_TESTS=OFF >/dev/null &&
        cmake --build build/bench-win32 >/dev/null
    echo "built build/bench and build/bench-win32"
    echo "== in process, native (Google Benchmark)"
    (cd build/bench && taskset -c "$one" ./vxeps_bench --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|_min|_max|ERROR|^Benchmark|^---' |
        tee native-bench.txt)
    echo "== in process, win32 under wine (built-in timing loop)"
    (cd build/bench-win32 && export VX_BUILD_DIR=$PWD && ../../cmake/wine-run.sh --start &&
        taskset -c "$one" ../../cmake/wine-run.sh ./vxeps_bench.exe --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true </dev/null >wine-bench.txt 2>&1;
        ../../cmake/wine-run.sh --stop; cat wine-bench.txt)
    echo "== instructions per byte (callgrind, native)"
    bench/callgrind.sh build/bench
    echo "== in process, as RESULTS.md shows it"
    bench/in_process_table.py build/bench/native-bench.txt build/bench-win32/wine-bench.txt
    echo "== whole process against pnmtops and Ghostscript"
    taskset -c "$VX_CPUS" bench/compare.sh
    echo "== whole process against the machine"
    bench/floor.sh
} 2>&1 | tee "$log"
