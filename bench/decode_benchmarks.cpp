// fltLoad against memcpy of the same bytes, in one run: each iteration loads
// the writer's file of an N x N picture from the stand-in kernel's memory
// (64 KiB chunks) and copies the file's bytes once, each timed on its own,
// so that both meet the same machine in the same state. Counters: the rates
// of both over the file's bytes, their ratio, and time-stamp-counter ticks
// per byte of the file (the TSC runs at the CPU's nominal clock). Beside
// them, decode_GBps: the decoder the loader picks alone, over the sample
// text in 64 KiB pieces straight from memory, rows of the picture's width
// (no kernel, no host; the rate over the file's bytes, as the others), which
// tells the decoder's share of a load.
//
// hexDecoder/<variant>/N and hexEncoder/<variant>/N: each decoder over the
// sample text of the writer's N x N file (64 KiB pieces, rows of N), each
// encoder over the picture's rows in the writer's 60-byte lines; a variant
// this CPU lacks is skipped with its reason. The loader and the writer run
// only the widest one; these tell the others' pace.
#include "bench/decode_benchmarks.h"

#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_api.h"
#include "bench/bench_host.h"
#include "bench/prepared.h"
#include "hex_variants.h"
#include "kernel_control.h"
#include "raster/hex/hex_decode.h"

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
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sample text through the decoder, 64 KiB at a time, rows of rowBytes.
// Gives the rows completed.
int64_t decodeOnly(HexDecoder decode, const uint8_t *text, uint32_t size, uint8_t *row,
                   int32_t rowBytes) {
    int64_t rows = 0;
    HexCursor c;
    c.out = row;
    c.outEnd = row + rowBytes;
    c.pendingHigh = -1;
    for (uint32_t at = 0; at < size; at += 64 * 1024) {
        c.text = text + at;
        c.end = text + (size - at < 64 * 1024 ? size : at + 64 * 1024);
        while (c.text != c.end) {
            decode(&c);
            if (c.out == c.outEnd) {
                c.out = row;
                ++rows;
            }
        }
    }
    return rows;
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
    if (loadOnce(kLoadFileName, 64 * 1024, &check) != RC_OK || check.rows != side ||
        check.mismatches != 0) {
        state.SkipWithError("fltLoad does not give the picture");
        return;
    }
    std::vector<char> copy(size);
    memcpy(copy.data(), file, size);  // the pages exist before timing
    const HexDecoder decode = pickHexDecoder();
    std::vector<uint8_t> row((size_t)side);
    RowTally tally;
    double loadSeconds = 0, copySeconds = 0, decodeSeconds = 0;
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
        benchmark::DoNotOptimize(decodeOnly(decode, (const uint8_t *)file + p.eps.headerBytes,
                                            size - (uint32_t)p.eps.headerBytes, row.data(), side));
        double t3 = now();
        decodeSeconds += t3 - t2;
        loadSeconds += t1 - t0;
        copySeconds += t2 - t1;
        loadTicks += k1 - k0;
        copyTicks += k2 - k1;
    }
    if (failed)
        state.SkipWithError("fltLoad failed while timed");
    const double bytes = (double)size * (double)state.iterations();
    state.counters["load_GBps"] = benchmark::Counter(bytes / loadSeconds / 1e9);
    state.counters["memcpy_GBps"] = benchmark::Counter(bytes / copySeconds / 1e9);
    state.counters["decode_GBps"] = benchmark::Counter(bytes / decodeSeconds / 1e9);
    state.counters["load_per_memcpy"] = benchmark::Counter(copySeconds / loadSeconds);
    state.counters["load_tsc_per_byte"] = benchmark::Counter((double)loadTicks / bytes);
    state.counters["memcpy_tsc_per_byte"] = benchmark::Counter((double)copyTicks / bytes);
}

using vxtest::HexDecoderVariant;
using vxtest::HexEncoderVariant;

// The picture of the benchmark's side where this machine runs the variant;
// else the run is skipped with the reason.
const PreparedPicture *pictureFor(benchmark::State &state, bool (*available)()) {
    if (!available()) {
        state.SkipWithError(vxtest::kHexVariantNotOffered);
        return nullptr;
    }
    return &preparedPicture((int32_t)state.range(0));
}

void benchDecoder(benchmark::State &state, const HexDecoderVariant &variant) {
    const PreparedPicture *p = pictureFor(state, variant.available);
    if (!p)
        return;
    const int32_t side = (int32_t)state.range(0);
    const uint8_t *text = (const uint8_t *)p->eps.text.data() + p->eps.headerBytes;
    const uint32_t size = (uint32_t)p->eps.sampleBytes;
    std::vector<uint8_t> row((size_t)side);
    int64_t rows = 0;
    for (auto _ : state)
        rows = decodeOnly(variant.decode, text, size, row.data(), side);
    if (rows != side || memcmp(row.data(), p->pattern.row(side - 1), (size_t)side) != 0)
        state.SkipWithError("the decoder does not give the picture");
    state.counters["hex_text"] =
        benchmark::Counter((double)size, benchmark::Counter::kIsIterationInvariantRate);
}

void benchEncoder(benchmark::State &state, const HexEncoderVariant &variant) {
    const PreparedPicture *p = pictureFor(state, variant.available);
    if (!p)
        return;
    const int32_t side = (int32_t)state.range(0);
    std::vector<char> line(2 * 60);
    for (auto _ : state) {
        for (int32_t y = 0; y < side; ++y) {
            const uint8_t *row = p->pattern.row(y);
            for (int32_t x = 0; x < side; x += 60)
                variant.encode(line.data(), row + x, (uint32_t)(side - x < 60 ? side - x : 60));
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.counters["bytes"] =
        benchmark::Counter((double)side * side, benchmark::Counter::kIsIterationInvariantRate);
}

// family/<variant>/1000 and /4000 for every variant of the table.
template <typename Variant, size_t N>
void registerVariants(const char *family, const Variant (&variants)[N],
                      void (*bench)(benchmark::State &, const Variant &)) {
    for (const Variant &v : variants)
        benchmark::RegisterBenchmark((std::string(family) + "/" + v.name).c_str(),
                                     [&v, bench](benchmark::State &s) { bench(s, v); })
            ->Arg(1000)
            ->Arg(4000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

}  // namespace

void registerDecodeBenchmarks() {
    registerVariants("hexDecoder", vxtest::kHexDecoders, benchDecoder);
    registerVariants("hexEncoder", vxtest::kHexEncoders, benchEncoder);
    timedIn(benchmark::RegisterBenchmark("fltLoad_vs_memcpy", benchLoadAgainstMemcpy)
                ->Arg(1000)
                ->Arg(4000)
                ->Arg(8000),
            benchmark::kMillisecond);
}
