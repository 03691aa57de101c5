// In-process figures of the three entry points over the stand-in kernel's
// in-memory files. Each benchmark first checks that the call does what it
// should (rows equal to the picture, the file equal to the expected text),
// so that no figure is ever taken of a call that fails. The _disk variants
// go through a file in the current folder instead (the kernel's buffered
// disk path, as a host's files take it), which they remove afterwards.
#include "bench/entry_benchmarks.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_api.h"
#include "bench/bench_host.h"
#include "bench/cycles.h"
#include "bench/prepared.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/support/test_files.h"

namespace {

const int64_t kSides[] = {100, 1000, 4000, 8000};
const uint32_t kHostChunk = 64 * 1024;

// benchLoadFrom, and benchSaveTo for the save name, recognise a disk run by comparing the pointer,
// not the characters. Callers have to pass these very arrays; another string with the same text
// would be handled as a memory file.
const char kDiskLoadName[] = "vxeps_bench_load.eps";
const char kDiskSaveName[] = "vxeps_bench_save.eps";
const char kDiskInfoName[] = "vxeps_bench_info.ps";

// Nominal cycles per byte of `bytes` a iteration, as a counter.
benchmark::Counter cyclesPerByte(uint64_t bytes) {
    const double hz = tscTicksPerSecond();
    // The library multiplies by the iterations, divides by the time and then inverts. For
    // 1,000,000 bytes at 3 GHz the value is 1/3000 s; with iterations of 1 ms the rate is 1/3, and
    // inverted that is 3 cycles a byte.
    return benchmark::Counter(hz > 0 ? (double)bytes / hz : 0,
                              benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

// The bytes of the file each load reads, a counter of them a second.
benchmark::Counter fileRate(const PreparedPicture &p) {
    return benchmark::Counter((double)p.eps.text.size(),
                              benchmark::Counter::kIsIterationInvariantRate);
}

// Loads once with every row compared, then times loads that only count and touch their rows, so
// the comparison is not part of the figure.
void benchLoadFrom(benchmark::State &state, const char *fileName, uint32_t chunk) {
    const int32_t side = (int32_t)state.range(0);
    const PreparedPicture &p = preparedPicture(side);
    if (fileName == kDiskLoadName && !vxtest::writeFile(fileName, p.eps.text)) {
        state.SkipWithError("cannot write the picture to disk");
        return;
    }
    RowTally check;
    check.expect = &p.pattern;
    check.rowBytes = side;
    int32_t rc = loadOnce(fileName, chunk, &check);
    // The row count is checked as well as the mismatches, since a load that stopped early could
    // have no wrong row among those it gave.
    if (rc != RC_OK || check.rows != side || check.mismatches != 0) {
        std::string why = "fltLoad gave " + std::to_string(rc) + " after " +
                          std::to_string(check.rows) + " rows, " +
                          std::to_string(check.mismatches) + " wrong";
        state.SkipWithError(why.c_str());
        return;
    }
    // A second tally with expect left null, which sends tallyRow down its cheap path.
    RowTally tally;
    for (auto _ : state) {
        rc = loadOnce(fileName, chunk, &tally);
        benchmark::DoNotOptimize(tally.touch);
    }
    // Comes before the check of rc, so the file goes away even when the timed loads failed.
    if (fileName == kDiskLoadName)
        remove(fileName);
    if (rc != RC_OK)
        state.SkipWithError("fltLoad failed while timed");
    state.counters["hex_text"] = benchmark::Counter((double)p.eps.sampleBytes,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file"] = fileRate(p);
    state.counters["cyc_per_text_byte"] = cyclesPerByte(p.eps.sampleBytes);
}

// What a load of the same file is held against in the same run: the copy of
// its bytes, a host chunk at a time, into one buffer that stays in cache
// (what the kernel's read of a memory file does before any decoding), or
// whole.
// With `chunk` 0 the copy goes whole into a buffer of the file's size: every
// byte read once and written once, as a plain copy of the file is.
void benchCopyOf(benchmark::State &state, uint32_t chunk) {
    const PreparedPicture &p = preparedPicture((int32_t)state.range(0));
    if (chunk == 0)
        chunk = (uint32_t)p.eps.text.size();
    // Allocated and filled before the loop, which keeps the allocation and the first touch of its
    // pages out of the timing.
    std::string into(chunk, '\0');
    const char *from = p.eps.text.data();
    const size_t size = p.eps.text.size();
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += chunk) {
            // The last piece may be short: 150,000 bytes in chunks of 65,536 go as 65,536, 65,536
            // and 18,928. When the chunk is the whole size there is a single pass.
            const size_t n = size - at < chunk ? size - at : chunk;
            memcpy(&into[0], from + at, n);
            // Nothing else reads the buffer, so this gives the compiler a use for the copied
            // bytes.
            benchmark::DoNotOptimize(into[0]);
        }
    }
    state.counters["hex_text"] = benchmark::Counter((double)p.eps.sampleBytes,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file"] = fileRate(p);
    state.counters["cyc_per_text_byte"] = cyclesPerByte(p.eps.sampleBytes);
}

// Saves once untimed and compares the result byte for byte with the prepared text, then times
// further saves to the same name. The size found by that first save is what the rate is worked out
// from.
void benchSaveTo(benchmark::State &state, const char *fileName) {
    const int32_t side = (int32_t)state.range(0);
    const PreparedPicture &p = preparedPicture(side);
    int32_t rc = saveOnce(fileName, p.pattern, side, side);
    std::string onDisk;
    const void *data = nullptr;
    uint32_t size = 0;
    if (fileName == kDiskSaveName) {
        // onDisk owns the bytes data points to, so it is declared outside this branch to last
        // until the comparison.
        onDisk = vxtest::readFile(fileName);
        data = onDisk.data();
        size = (uint32_t)onDisk.size();
    } else if (!kctlMemFileGet(fileName, &data, &size)) {
        // A save that reported success but left no memory file is turned into a failure here,
        // before data is read.
        rc = RC_CREATE_FAILED;
    }
    if (rc != RC_OK) {
        state.SkipWithError(("fltSave gave " + std::to_string(rc)).c_str());
        return;
    }
    // The sizes are compared first, so memcmp runs only when both sides hold size bytes.
    if (size != p.eps.text.size() || memcmp(data, p.eps.text.data(), size) != 0) {
        state.SkipWithError("fltSave wrote other bytes than the writer's layout");
        return;
    }
    for (auto _ : state)
        rc = saveOnce(fileName, p.pattern, side, side);
    if (fileName == kDiskSaveName)
        remove(fileName);
    if (rc != RC_OK)
        state.SkipWithError("fltSave failed while timed");
    state.counters["eps_written"] =
        benchmark::Counter((double)size, benchmark::Counter::kIsIterationInvariantRate);
}

const char kInfoFileName[] = "mem:bench-info.ps";

// Puts the text in a file, checks one fltInfo call for the size it reports and for the position it
// leaves, then times repeated calls. scanned is the offset at which the scan has to stop, and all
// the counters are based on it rather than on the length of the text.
void benchInfo(benchmark::State &state, const std::string &text, uint64_t scanned, int32_t width,
               int32_t height, bool onDisk) {
    const char *fileName = onDisk ? kDiskInfoName : kInfoFileName;
    if (onDisk)
        vxtest::writeFile(fileName, text);
    else
        kctlMemFileSet(fileName, text.data(), (uint32_t)text.size());
    // One handle serves the check and all iterations, so opening and closing stay out of the
    // figure.
    int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    ImageInfo info{};
    int32_t rc = handle >= 0 ? infoOnce(handle, &info) : RC_OPEN_FAILED;
    // The order matters: a failed open makes rc differ from RC_OK, and the chain ends before
    // krnSeek could be given the bad handle. Seeking by 0 from the current place gives the
    // position without moving it.
    if (rc != RC_OK || info.width != width || info.height != height ||
        krnSeek(handle, 0, KRN_SEEK_CUR) != (int32_t)scanned) {
        std::string why = "fltInfo gave " + std::to_string(rc) + " " + std::to_string(info.width) +
                          "x" + std::to_string(info.height);
        if (handle >= 0)
            krnClose(handle);
        if (onDisk)
            remove(fileName);
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state)
        rc = infoOnce(handle, &info);
    krnClose(handle);
    if (onDisk)
        remove(fileName);
    if (rc != RC_OK)
        state.SkipWithError("fltInfo failed while timed");
    state.counters["header"] =
        benchmark::Counter((double)scanned, benchmark::Counter::kIsIterationInvariantRate);
    // The inverse of the rate above: 2,000 bytes scanned in 1 microsecond are 2e9 bytes a second,
    // shown here as 5e-10 seconds a byte.
    state.counters["s_per_byte"] =
        benchmark::Counter((double)scanned, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    state.counters["header_bytes"] = benchmark::Counter((double)scanned);
}

void benchInfoWriter(benchmark::State &state, bool onDisk) {
    const int32_t side = (int32_t)state.range(0);
    EpsText eps = writerText(makePattern(side), side, side, 2);
    // Built before the timed loop. The expected stop is headerBytes, so the figures are per byte
    // of header and leave out the sample text behind it.
    benchInfo(state, eps.text, eps.headerBytes, side, side, onDisk);
}

void benchInfoDefinitions(benchmark::State &state, bool onDisk) {
    uint64_t scanned = 0;
    // Fills in scanned, which benchInfo then demands as the final position. The 640 and 480 given
    // here have to match those passed on below, as they are the expected answer.
    std::string text = definitionsText((int32_t)state.range(0), 640, 480, &scanned);
    benchInfo(state, text, scanned, 640, 480, onDisk);
}

}  // namespace

namespace {

// Both dereference the iterator they get, so v must hold at least one value.
double lowest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

void timedIn(benchmark::internal::Benchmark *b, benchmark::TimeUnit unit) {
    // With real time on, the counters' rates are divided by wall-clock time too. cyclesPerByte
    // depends on that, as it multiplies by a tick rate measured against the steady clock.
    b->Unit(unit)
        ->UseRealTime()
        ->ComputeStatistics("min", lowest)
        ->ComputeStatistics("max", highest);
}

void registerEntryBenchmarks() {
    using benchmark::State;
    auto *load = benchmark::RegisterBenchmark(
        "fltLoad", [](State &s) { benchLoadFrom(s, kLoadFileName, kHostChunk); });
    auto *copy =
        benchmark::RegisterBenchmark("memcpy_chunks", [](State &s) { benchCopyOf(s, kHostChunk); });
    auto *copyWhole =
        benchmark::RegisterBenchmark("memcpy_whole", [](State &s) { benchCopyOf(s, 0); });
    auto *save =
        benchmark::RegisterBenchmark("fltSave", [](State &s) { benchSaveTo(s, kSaveFileName); });
    // The four families get the same sides, so each load has a copy and a save of the same picture
    // to stand beside it.
    for (int64_t side : kSides) {
        load->Arg(side);
        copy->Arg(side);
        copyWhole->Arg(side);
        save->Arg(side);
    }
    timedIn(load, benchmark::kMillisecond);
    timedIn(copy, benchmark::kMillisecond);
    timedIn(copyWhole, benchmark::kMillisecond);
    timedIn(save, benchmark::kMillisecond);
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    // The same picture as fltLoad/4000 with a read buffer a sixteenth the size, so the two differ
    // only in the chunk asked for.
    timedIn(benchmark::RegisterBenchmark("fltLoad_chunk4K",
                                         [](State &s) { benchLoadFrom(s, kLoadFileName, 4096); })
                ->Arg(4000),
            kMillisecond);
    timedIn(benchmark::RegisterBenchmark(
                "fltLoad_disk", [](State &s) { benchLoadFrom(s, kDiskLoadName, kHostChunk); })
                ->Arg(4000),
            kMillisecond);
    timedIn(benchmark::RegisterBenchmark("fltSave_disk",
                                         [](State &s) { benchSaveTo(s, kDiskSaveName); })
                ->Arg(4000),
            kMillisecond);
    // From side 100 to 8000 the pixels grow 6,400-fold while the scan is still expected to end
    // with the header, so the two times can be compared for any cost that follows the picture.
    timedIn(
        benchmark::RegisterBenchmark("fltInfo_writer", [](State &s) { benchInfoWriter(s, false); })
            ->Arg(100)
            ->Arg(8000),
        kMicrosecond);
    // The argument here is the count handed to definitionsText, not a picture side.
    timedIn(benchmark::RegisterBenchmark("fltInfo_definitions",
                                         [](State &s) { benchInfoDefinitions(s, false); })
                ->Arg(3)
                ->Arg(10)
                ->Arg(100)
                ->Arg(500),
            kMicrosecond);
    timedIn(benchmark::RegisterBenchmark("fltInfo_writer_disk",
                                         [](State &s) { benchInfoWriter(s, true); })
                ->Arg(4000),
            kMicrosecond);
    timedIn(benchmark::RegisterBenchmark("fltInfo_definitions_disk",
                                         [](State &s) { benchInfoDefinitions(s, true); })
                ->Arg(500),
            kMicrosecond);
}
