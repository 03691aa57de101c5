// In-process figures of the three entry points over the stand-in kernel's
// in-memory files. Each benchmark first checks that the call does what it
// should (rows equal to the picture, the file equal to the expected text),
// so that no figure is ever taken of a call that fails.
#include "bench/entry_benchmarks.h"

#include <string.h>

#include <string>

#include "bench/bench_api.h"
#include "bench/bench_host.h"
#include "bench/prepared.h"
#include "kernel_control.h"
#include "module/kernel.h"

namespace {

const int64_t kSides[] = {100, 1000, 4000, 8000};
const uint32_t kHostChunk = 64 * 1024;

void benchLoad(benchmark::State &state, uint32_t chunk) {
    const int32_t side = (int32_t)state.range(0);
    const PreparedPicture &p = preparedPicture(side);
    RowTally check;
    check.expect = &p.pattern;
    check.rowBytes = side;
    int32_t rc = loadOnce(kLoadFileName, chunk, &check);
    if (rc != RC_OK || check.rows != side || check.mismatches != 0) {
        std::string why = "fltLoad gave " + std::to_string(rc) + " after " +
                          std::to_string(check.rows) + " rows, " +
                          std::to_string(check.mismatches) + " wrong";
        state.SkipWithError(why.c_str());
        return;
    }
    RowTally tally;
    for (auto _ : state) {
        rc = loadOnce(kLoadFileName, chunk, &tally);
        benchmark::DoNotOptimize(tally.touch);
    }
    if (rc != RC_OK) state.SkipWithError("fltLoad failed while timed");
    state.counters["hex_text"] = benchmark::Counter((double)p.eps.sampleBytes,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void benchSave(benchmark::State &state) {
    const int32_t side = (int32_t)state.range(0);
    const PreparedPicture &p = preparedPicture(side);
    int32_t rc = saveOnce(kSaveFileName, p.pattern, side, side);
    const void *data = nullptr;
    uint32_t size = 0;
    if (rc != RC_OK || !kctlMemFileGet(kSaveFileName, &data, &size)) {
        state.SkipWithError(("fltSave gave " + std::to_string(rc)).c_str());
        return;
    }
    if (size != p.eps.text.size() || memcmp(data, p.eps.text.data(), size) != 0) {
        state.SkipWithError("fltSave wrote other bytes than the writer's layout");
        return;
    }
    for (auto _ : state) rc = saveOnce(kSaveFileName, p.pattern, side, side);
    if (rc != RC_OK) state.SkipWithError("fltSave failed while timed");
    state.counters["eps_written"] =
        benchmark::Counter((double)size, benchmark::Counter::kIsIterationInvariantRate);
}

const char kInfoFileName[] = "mem:bench-info.ps";

void benchInfo(benchmark::State &state, const std::string &text, uint64_t scanned, int32_t width,
               int32_t height) {
    kctlMemFileSet(kInfoFileName, text.data(), (uint32_t)text.size());
    int32_t handle = krnOpen(kInfoFileName, KRN_OPEN_READ, KRN_MODE_READ);
    ImageInfo info{};
    int32_t rc = handle >= 0 ? infoOnce(handle, &info) : RC_OPEN_FAILED;
    if (rc != RC_OK || info.width != width || info.height != height ||
        krnSeek(handle, 0, KRN_SEEK_CUR) != (int32_t)scanned) {
        std::string why = "fltInfo gave " + std::to_string(rc) + " " + std::to_string(info.width) +
                          "x" + std::to_string(info.height);
        if (handle >= 0) krnClose(handle);
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) rc = infoOnce(handle, &info);
    krnClose(handle);
    if (rc != RC_OK) state.SkipWithError("fltInfo failed while timed");
    state.counters["header"] =
        benchmark::Counter((double)scanned, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_byte"] = benchmark::Counter(
        (double)scanned, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["header_bytes"] = benchmark::Counter((double)scanned);
}

void benchInfoWriter(benchmark::State &state) {
    const int32_t side = (int32_t)state.range(0);
    EpsText eps = writerText(makePattern(side), side, side, 2);
    benchInfo(state, eps.text, eps.headerBytes, side, side);
}

void benchInfoDefinitions(benchmark::State &state) {
    uint64_t scanned = 0;
    std::string text = definitionsText((int32_t)state.range(0), 640, 480, &scanned);
    benchInfo(state, text, scanned, 640, 480);
}

}  // namespace

void registerEntryBenchmarks() {
    auto *load = benchmark::RegisterBenchmark(
        "fltLoad", [](benchmark::State &s) { benchLoad(s, kHostChunk); });
    auto *save = benchmark::RegisterBenchmark("fltSave", benchSave);
    for (int64_t side : kSides) {
        load->Arg(side);
        save->Arg(side);
    }
    load->Unit(benchmark::kMillisecond);
    save->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fltLoad_chunk4K", [](benchmark::State &s) { benchLoad(s, 4096); })
        ->Arg(4000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fltInfo_writer", benchInfoWriter)
        ->Arg(100)
        ->Arg(8000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fltInfo_definitions", benchInfoDefinitions)
        ->Arg(3)
        ->Arg(10)
        ->Arg(100)
        ->Arg(500)
        ->Unit(benchmark::kMicrosecond);
}
