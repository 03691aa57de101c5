// The scan's two ways of expanding a call, on the texts where remembering
// what each definition leads to should matter: long chains of definitions,
// the linear-bound texts of the work-bound test (fuzz/make_seeds.py --large
// writes the same), and texts of 10 to 10,000 chained definitions. Each
// benchmark first checks that both ways give the same answer, description
// and position, so that no figure is taken of a scan that went wrong.
#include "bench/expansion_benchmarks.h"

#include <string.h>

#include <string>
#include <vector>

#include "bench/bench_api.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "scan/postscript_scan.h"
#include "scan/statement.h"
#include "tests/support/scan_workloads.h"

namespace {

const char kTextName[] = "mem:expansion-text";

struct Answer {
    int32_t result;
    ImageInfo info;
    int32_t position;
};

Answer scanOnce(ExpansionWay way) {
    // The scan takes the buffer over and frees it, as fltInfo hands it.
    char *statement = (char *)krnAlloc(STATEMENT_BUFFER_SIZE);
    Answer answer;
    memset(&answer.info, 0, sizeof answer.info);
    InfoRequest request;
    request.hostReserved = 0;
    request.fileHandle = krnOpen(kTextName, KRN_OPEN_READ, KRN_MODE_READ);
    request.info = &answer.info;
    answer.result = scanPostScriptWith(&request, statement, way);
    answer.position = krnSeek(request.fileHandle, 0, KRN_SEEK_CUR);
    krnClose(request.fileHandle);
    return answer;
}

bool same(const Answer &a, const Answer &b) {
    return a.result == b.result && a.position == b.position &&
           memcmp(&a.info, &b.info, sizeof a.info) == 0;
}

struct Text {
    const char *name;
    std::string (*make)(int64_t);
    std::vector<int64_t> args;
};

const Text kTexts[] = {
    // A chain of 100 bodies of 1200 words (240 KB), called until the text is
    // full: the plain way takes about a minute at 1 MB, so 256 KB here.
    {"chain", [](int64_t kb) { return vxtest::definitionChainText((size_t)kb << 10); }, {256}},
    // The same with 10 bodies of 300 words (the seeds' small size).
    {"chain_short",
     [](int64_t kb) { return vxtest::definitionChainText((size_t)kb << 10, 10, 300); },
     {64, 1024}},
    {"self_calls", [](int64_t kb) { return vxtest::selfCallsText((size_t)kb << 10); }, {1024}},
    {"redefinitions",
     [](int64_t kb) { return vxtest::redefinitionsText((size_t)kb << 10); },
     {1024}},
    {"many_definitions",
     [](int64_t kb) { return vxtest::manyDefinitionsText((size_t)kb << 10); },
     {1024}},
    // 250 bodies of 500 words, each called once: where the memory costs.
    {"long_tails", [](int64_t) { return vxtest::longTailsText(); }, {1}},
    {"digit_runs", [](int64_t kb) { return vxtest::digitRunsText((size_t)kb << 10); }, {1024}},
    // n definitions, each calling the next, then n calls of the first.
    {"definitions",
     [](int64_t n) { return vxtest::callChainText((int)n); },
     {10, 100, 1000, 10000}},
};

void benchScan(benchmark::State &state, const Text &text, ExpansionWay way) {
    const std::string bytes = text.make(state.range(0));
    kctlMemFileView(kTextName, bytes.data(), (uint32_t)bytes.size());
    const Answer remembered = scanOnce(EXPANSION_REMEMBERED);
    const Answer plain = scanOnce(EXPANSION_PLAIN);
    if (!same(remembered, plain)) {
        const std::string why = "the ways differ: " + std::to_string(remembered.result) + " at " +
                                std::to_string(remembered.position) + ", plainly " +
                                std::to_string(plain.result) + " at " +
                                std::to_string(plain.position);
        state.SkipWithError(why.c_str());
        kctlMemFileRemove(kTextName);
        return;
    }
    Answer answer = remembered;
    for (auto _ : state) {
        answer = scanOnce(way);
        benchmark::DoNotOptimize(answer.position);
    }
    kctlMemFileRemove(kTextName);
    if (!same(answer, remembered))
        state.SkipWithError("the answer changed while timed");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

}  // namespace

void registerExpansionBenchmarks() {
    for (const Text &text : kTexts) {
        for (ExpansionWay way : {EXPANSION_REMEMBERED, EXPANSION_PLAIN}) {
            const std::string name = std::string("scan_") + text.name +
                                     (way == EXPANSION_REMEMBERED ? "_remembered" : "_plain");
            benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
                name.c_str(), [&text, way](benchmark::State &s) { benchScan(s, text, way); });
            for (int64_t arg : text.args)
                b->Arg(arg);
            b->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
}
