// fltLoad against memcpy of the same bytes, in one run: each iteration loads
// the writer's file of an N x N picture from the stand-in kernel's memory
// (64 KiB chunks) and copies the file's bytes once, each timed on its own,
// so that both meet the same machine in the same state. Counters: the rates
// of both over the file's bytes, their ratio, and time-stamp-counter ticks
// per byte of the file (the TSC runs at the CPU's nominal clock).
#include "bench/decode_benchmarks.h"

#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_api.h"
#include "bench/bench_host.h"
#include "bench/prepared.h"
#include "kernel_control.h"

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

uint64_t ticks() {
#if defined(__i386__) || defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void benchLoadAgainstMemcpy(benchmark::State &state) {
    const int32_t side = (int32_t)state.range(0);
    const PreparedPicture &p = preparedPicture(side);
    const void *file = nullptr;
    uint32_t size = 0;
    if (!kctlMemFileGet(kLoadFileName, &file, &size) || size == 0) {
        state.SkipWithError("the prepared file is not in memory");
        return;
    }
    RowTally check;
    check.expect = &p.pattern;
    check.rowBytes = side;
    if (loadOnce(kLoadFileName, 64 * 1024, &check) != RC_OK || check.rows != side || check.mismatches != 0) {
        state.SkipWithError("fltLoad does not give the picture");
        return;
    }
    std::vector<char> copy(size);
    memcpy(copy.data(), file, size);  // the pages exist before timing
    RowTally tally;
    double loadSeconds = 0, copySeconds = 0;
    uint64_t loadTicks = 0, copyTicks = 0;
    int32_t failed = 0;
    for (auto _ : state) {
        double t0 = now();
        uint64_t k0 = ticks();
        failed |= loadOnce(kLoadFileName, 64 * 1024, &tally) != RC_OK;
        uint64_t k1 = ticks();
        double t1 = now();
        memcpy(copy.data(), file, size);
        benchmark::DoNotOptimize(copy.data());
        uint64_t k2 = ticks();
        double t2 = now();
        loadSeconds += t1 - t0;
        copySeconds += t2 - t1;
        loadTicks += k1 - k0;
        copyTicks += k2 - k1;
    }
    if (failed) state.SkipWithError("fltLoad failed while timed");
    const double bytes = (double)size * (double)state.iterations();
    state.counters["load_GBps"] = benchmark::Counter(bytes / loadSeconds / 1e9);
    state.counters["memcpy_GBps"] = benchmark::Counter(bytes / copySeconds / 1e9);
    state.counters["load_per_memcpy"] = benchmark::Counter(copySeconds / loadSeconds);
    state.counters["load_tsc_per_byte"] = benchmark::Counter((double)loadTicks / bytes);
    state.counters["memcpy_tsc_per_byte"] = benchmark::Counter((double)copyTicks / bytes);
}

}  // namespace

void registerDecodeBenchmarks() {
    benchmark::RegisterBenchmark("fltLoad_vs_memcpy", benchLoadAgainstMemcpy)
        ->Arg(1000)
        ->Arg(4000)
        ->Arg(8000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
