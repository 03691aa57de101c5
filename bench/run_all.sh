#!/bin/bash
# Every figure of RESULTS.md in one go (about 30 minutes): builds both
# benchmark folders, runs the in-process benchmarks (native with Google
# Benchmark, the Windows build under wine with the built-in loop; median of
# 5 repetitions each), the threads benchmarks, the instruction counts, the
# whole-process comparison with pnmtops and Ghostscript, and the
# whole-process figures against the I/O floor and /bin/true, with peak
# memory and a profile. Everything timed runs pinned to a few CPUs (VX_CPUS,
# default the last three; the in-process benchmarks to the last one of
# them; the threads benchmarks to VX_THREAD_CPUS, default the last eight).
# The machine's load is written down before and after each part. The log
# goes to stdout and to build/bench/results.txt; the tables RESULTS.md
# shows are all in it, in that form.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
log=$root/build/bench/results.txt
mkdir -p build/bench
n=$(nproc)
export VX_CPUS=${VX_CPUS:-$((n > 3 ? n - 3 : 0))-$((n - 1))}
one=${VX_CPUS##*[-,]}
export VX_THREAD_CPUS=${VX_THREAD_CPUS:-$((n > 8 ? n - 8 : 0))-$((n - 1))}
# The threads' files: memory-backed where the machine has /dev/shm.
shm=/dev/shm/vxeps-bench-$$
if mkdir -p "$shm" 2>/dev/null; then
    nativeDir=$shm
    wineDir=Z:$shm
    trap 'rm -rf "$shm"' EXIT
else
    nativeDir=.
    wineDir=.
fi
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($1)"; }
missing=""
for tool in hyperfine python3 taskset pnmtops pgmnoise gs valgrind /usr/bin/time wine; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -z "$missing" ] || { echo "run_all: missing$missing (scripts/setup.sh installs them)" >&2; exit 1; }
command -v perf >/dev/null || echo "run_all: perf (linux-perf) is missing: the profile of where the time goes is left out" >&2
{
    echo "== machine"
    echo "$n CPUs; $(lscpu | grep 'Model name' | sed 's/  */ /g'); flags:$(grep -o -w 'avx2\|avx512f\|avx512bw\|avx512vbmi\|avx512_vbmi2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' (with changes)'); pinned to CPUs $VX_CPUS (in process: $one; threads: $VX_THREAD_CPUS)"
    load "at the start"
    echo "== build"
    cmake --preset bench >/dev/null && cmake --build build/bench >/dev/null
    cmake --preset win32 -B build/bench-win32 -DVX_BENCH=ON -DVX_TESTS=OFF >/dev/null &&
        cmake --build build/bench-win32 >/dev/null
    echo "built build/bench and build/bench-win32"
    echo "== in process, native (Google Benchmark)"
    (cd build/bench && taskset -c "$one" ./vxeps_bench --benchmark_filter=-threads_ --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>&1 | grep -E '_median|_min|_max|ERROR|^Benchmark|^---' |
        tee native-bench.txt &&
        VX_BENCH_DIR=$nativeDir taskset -c "$VX_THREAD_CPUS" ./vxeps_bench --benchmark_filter=^threads_ \
            --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
            grep -E '_median|_min|_max|ERROR' | tee -a native-bench.txt)
    load "after the native in-process benchmarks"
    echo "== in process, win32 under wine (built-in timing loop)"
    (cd build/bench-win32 && export VX_BUILD_DIR=$PWD && ../../cmake/wine-run.sh --start &&
        taskset -c "$one" ../../cmake/wine-run.sh ./vxeps_bench.exe --benchmark_filter=-threads_ \
            --benchmark_repetitions=5 --benchmark_report_aggregates_only=true </dev/null >wine-bench.txt 2>&1;
        VX_BENCH_DIR=$wineDir taskset -c "$VX_THREAD_CPUS" ../../cmake/wine-run.sh ./vxeps_bench.exe \
            --benchmark_filter=^threads_ --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
            </dev/null >>wine-bench.txt 2>&1;
        ../../cmake/wine-run.sh --stop; cat wine-bench.txt)
    load "after the wine in-process benchmarks"
    echo "== instructions per byte (callgrind, native)"
    bench/callgrind.sh build/bench
    if command -v perf >/dev/null; then
        echo "== where an in-process load's time goes, native, 4000² (perf record -e cpu-clock, own time by symbol)"
        (cd build/bench && taskset -c "$one" perf record -q -e cpu-clock -F 4000 -o load4000.perf \
            ./vxeps_bench --workload=load:4000 --repeat=200 >/dev/null 2>&1 &&
            perf report -i load4000.perf --no-children --sort dso,sym 2>/dev/null | grep -E '^ +[0-9]' | head -12)
    fi
    echo "== in process, as RESULTS.md shows it"
    bench/in_process_table.py build/bench/native-bench.txt build/bench-win32/wine-bench.txt
    echo "== whole process against pnmtops and Ghostscript"
    taskset -c "$VX_CPUS" bench/compare.sh
    load "after compare.sh"
    echo "== whole process against the machine"
    bench/floor.sh
    load "at the end"
} 2>&1 | tee "$log"
