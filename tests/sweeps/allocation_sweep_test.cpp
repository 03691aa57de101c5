// Every allocation of every entry point fails in turn, the 1st, the 2nd, …,
// until a run no longer reaches the failure. Each failing run must answer
// the module's code for that failure and leave no block, no handle and no
// exchanged routine behind; fltInfo must never close the host's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "case_name.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "module_attach.h"
#include "sweep_inputs.h"
#include "test_host.h"
#include "test_support.h"
#include "info_allocation_sweep.h"

namespace {

using sweeps::inputBytes;

bool isPreview(const std::string &name) { return name.compare(0, 5, "tiff/") == 0; }

class AllocationSweep : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vxtest::attachModuleOnce());
        kctlReset();
        vxtest::putMemFile(file, inputBytes(GetParam()));
    }
    void TearDown() override {
        kctlReset();
        kctlMemFileRemove(file.c_str());
    }
    const std::string file = "mem:allocation-sweep";
};

TEST_P(AllocationSweep, FltInfo) {
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        vxtest::KernelLedger ledger;
        int32_t handle = krnOpen(file.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(handle, 0);
        ImageInfo info = {};
        InfoRequest request = {0, handle, &info};
        kctlReset();
        kctlFailAllocation(nth);
        int32_t result = fltInfo(&request);
        bool reached = kctlAllocationCount() >= nth;
        kctlFailAllocation(0);
        EXPECT_EQ(kctlIsOpen(handle), 1) << "fltInfo closed the host's handle";
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
        krnClose(handle);
        ledger.expectSame();
        if (!reached) {
            EXPECT_EQ(result, RC_OK) << "no failure reached, yet not identified";
            EXPECT_GT(nth, 1) << "fltInfo allocated nothing";
            break;
        }
        // The statement buffer is the scan's first block; after it, a
        // failure inside the sibling makes the file one it does not describe.
        int32_t expected = isPreview(GetParam()) && nth > 1 ? RC_NOT_RECOGNIZED : RC_OUT_OF_MEMORY;
        EXPECT_EQ(result, expected);
        ASSERT_LT(nth, 10000) << "allocations without end";
    }
}

TEST_P(AllocationSweep, FltLoad) {
    // The host's description is made before the sweep, so that every
    // allocation the sweep fails is one of fltLoad's own.
    ImageInfo described = {};
    ASSERT_EQ(vxtest::describeFile(file, &described), RC_OK);
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        vxtest::KernelLedger ledger;
        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        loader.usePresetInfo = true;
        loader.presetInfo = described;
        loader.makeRequest(file, 7);
        const Bitmap before = target.bitmap;
        kctlReset();
        kctlFailAllocation(nth);
        int32_t result = fltLoad(&loader.request);
        bool reached = kctlAllocationCount() >= nth;
        kctlFailAllocation(0);
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
        ledger.expectSame();
        KctlBitmapCalls bitmapCalls;
        kctlBitmapCalls(&bitmapCalls);
        if (bitmapCalls.initCount == 0 && !isPreview(GetParam())) {
            EXPECT_EQ(std::memcmp(&target.bitmap, &before, sizeof before), 0)
                << "a load that failed before preparing the bitmap changed it";
        }
        if (!reached) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_EQ(static_cast<int32_t>(loader.rows.size()), described.height);
            break;
        }
        EXPECT_EQ(result, RC_OUT_OF_MEMORY);
        EXPECT_TRUE(loader.rows.empty()) << "rows delivered from a load that could not begin";
        ASSERT_LT(nth, 10000) << "allocations without end";
    }
}

// The loader's own order over the raster inputs: the scan's blocks come
// first, and a failure among them leaves the host's bitmap as it was (every
// field marked beforehand); the read buffer and the row come last, once the
// bitmap is prepared. No row is ever delivered.
class LoaderAllocationSweep : public AllocationSweep {};

TEST_P(LoaderAllocationSweep, OutOfMemoryAndTheBitmapPreparedOnlyForTheLastTwo) {
    vxtest::HostPicture probe;
    vxtest::LoadHost probeLoader(probe);
    probeLoader.usePresetInfo = true;
    probeLoader.presetInfo.format = FORMAT_EPS_RASTER;
    kctlReset();
    ASSERT_EQ(probeLoader.load(file), RC_OK);
    const int32_t allocations = kctlAllocationCount();
    ASSERT_GE(allocations, 3) << "the scan's buffer, the read buffer and the row";

    for (int32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        vxtest::HostPicture target;
        vxtest::markBitmap(&target.bitmap);
        vxtest::LoadHost loader(target);
        const Bitmap before = target.bitmap;
        loader.usePresetInfo = true;
        loader.presetInfo.format = FORMAT_EPS_RASTER;
        vxtest::KernelLedger ledger;
        kctlReset();
        kctlFailAllocation(n);
        EXPECT_EQ(loader.load(file), RC_OUT_OF_MEMORY);
        kctlFailAllocation(0);
        ledger.expectSame();
        EXPECT_TRUE(loader.sinkCalls.empty());
        if (n > allocations - 2) {
            EXPECT_EQ(target.bitmap.paletteCount, probe.bitmap.paletteCount);
            if (probe.bitmap.bitsPerPixel == 8) {
                EXPECT_EQ(target.bitmap.paletteCount, 256);
            }
            EXPECT_EQ(target.bitmap.flags & 0x800u, 0x800u);
        } else {
            EXPECT_EQ(std::memcmp(&target.bitmap, &before, sizeof before), 0)
                << "the scan's failure changed the bitmap";
        }
    }
}

// A thread that started before anything of the module ran on it has no
// block of its own: the TIFF delegation makes it on first use, and a failure
// there must answer RC_OUT_OF_MEMORY with nothing exchanged. The thread
// ends with the detach the platform would give it.
class ThreadAllocationSweep : public AllocationSweep {};

TEST_P(ThreadAllocationSweep, OnAThreadWithoutItsBlock) {
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        vxtest::KernelLedger ledger;
        int32_t infoResult = 0, loadResult = 0, infoAllocations = 0, loadAllocations = 0;
        int32_t routinesOwn = 0;
        std::thread worker([&] {
            ImageInfo info = {};
            int32_t handle = krnOpen(file.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
            InfoRequest request = {0, handle, &info};
            kctlReset();
            kctlFailAllocation(nth);
            infoResult = fltInfo(&request);
            infoAllocations = kctlAllocationCount();
            kctlFailAllocation(0);
            krnClose(handle);
            DllMain(nullptr, DLL_REASON_THREAD_DETACH, nullptr);

            vxtest::HostPicture target;
            vxtest::LoadHost loader(target);
            loader.usePresetInfo = true;
            loader.presetInfo = info;
            loader.presetInfo.format = FORMAT_EPS_TIFF_PREVIEW;
            kctlReset();
            kctlFailAllocation(nth);
            loadResult = loader.load(file, 64);
            loadAllocations = kctlAllocationCount();
            kctlFailAllocation(0);
            routinesOwn = kctlRoutinesAreOwn();
            DllMain(nullptr, DLL_REASON_THREAD_DETACH, nullptr);
        });
        worker.join();
        EXPECT_EQ(routinesOwn, 1);
        ledger.expectSame();
        bool reached = infoAllocations >= nth || loadAllocations >= nth;
        if (!reached) {
            EXPECT_EQ(infoResult, RC_OK);
            EXPECT_EQ(loadResult, RC_OK);
            break;
        }
        // fltInfo: the statement buffer, then the thread's block; after
        // them the sibling's own blocks, whose failure it does not report.
        if (infoAllocations >= nth) {
            EXPECT_EQ(infoResult, nth <= 2 ? RC_OUT_OF_MEMORY : RC_NOT_RECOGNIZED);
        }
        if (loadAllocations >= nth) {
            EXPECT_EQ(loadResult, RC_OUT_OF_MEMORY);
        }
        ASSERT_LT(nth, 10000) << "allocations without end";
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, AllocationSweep, ::testing::ValuesIn(sweeps::allInputs()),
                         sweeps::CaseName());
INSTANTIATE_TEST_SUITE_P(Inputs, LoaderAllocationSweep, ::testing::ValuesIn(sweeps::rasterInputs()),
                         sweeps::CaseName());
// Only the TIFF delegation uses the thread's block.
INSTANTIATE_TEST_SUITE_P(Previews, ThreadAllocationSweep,
                         ::testing::ValuesIn(sweeps::previewInputs()), sweeps::CaseName());

// fltInfo may answer RC_OUT_OF_MEMORY only when the statement buffer or a
// definition's text cannot be had. Texts of no, one, a few and many
// definitions, abbreviations of "bind def" with short and long names, the
// definition limit: every allocation fails in turn, and the plain scan of
// the scan's tests tells which of them are the statement buffer and the
// definition texts.
const std::string kHead = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 100 50\r\n";
const std::string kRows = "00FF00FF\r\n%%Trailer\r\n";

std::string noDefinitions() { return kHead + vxtest::imageStatement(100, 50, 8) + "\r\n" + kRows; }

std::string oneProcedureCalled() {
    return kHead + "/p {" + vxtest::imageStatement(100, 50, 8) + "} def\r\np\r\n" + kRows;
}

// More definitions than the expansion holds in place; bodies with long
// tails of words behind their call, so that each tail and the index of
// their words take blocks of their own; a name defined late that moves
// where every body stops; a shift set by a substitution; calls between
// the definitions, each of which brings the expansion up to the table.
std::string manyDefinitions() {
    std::string text =
        kHead + "/w 100 def\r\n/h 50 def\r\n/c 5 def\r\n/doimg {a b image c} def\r\n";
    std::string tail;
    for (int k = 1; k <= 40; ++k)
        tail += " x" + std::to_string(k);
    for (int i = 0; i < 40; ++i)
        text += "/p" + std::to_string(i) + " {p" + std::to_string(i + 1) + tail + "} def\r\n";
    text += "p0\r\n";
    for (int k = 1; k <= 20; ++k)
        text += "/y" + std::to_string(k) + " {x" + std::to_string(k) + "} def\r\np" +
                std::to_string(k) + " y" + std::to_string(k) + "\r\n";
    text += "doimg\r\n/x40 {p40} def\r\np0\r\n";
    text += "/p40 {w h 8 [w 0 0 h neg 0 h] {currentfile picstr readhexstring pop} image} def\r\n";
    return text + "p0\r\n" + kRows;
}

// 520 definitions, of which 500 are stored; a call of a chain through all
// of them; operands by names defined first.
std::string definitionLimit() {
    std::string text = kHead + "/w 100 def\r\n/h 50 def\r\n";
    for (int i = 0; i < 518; ++i)
        text += "/n" + std::to_string(i) + " {n" + std::to_string(i + 1) + " z z} def\r\n";
    text += "n0\r\nw h 8 [w 0 0 h neg 0 h] {currentfile picstr readhexstring pop} image\r\n";
    return text + kRows;
}

// A call that takes exactly the 500 substitutions allowed to reach the
// image; and a cycle whose 500th substitution puts "image" in the
// operand's place, which shifts the operands of the image statement after
// it (from the 501st on, substitutions are refused). Both stand on the
// chain p1 to p500 and give p500 its body.
std::string chainTo500(const std::string &p500) {
    std::string text = kHead;
    for (int i = 1; i < 500; ++i)
        text += "/p" + std::to_string(i) + " {p" + std::to_string(i + 1) + "} def\r\n";
    return text + "/p500 {" + p500 + "} def\r\np1\r\n";
}

std::string chainOf500() { return chainTo500(vxtest::imageStatement(100, 50, 8)) + kRows; }

std::string shiftAt500() {
    return chainTo500("u v image p1") + vxtest::imageStatement(100, 50, 8) + "\r\n" + kRows;
}

struct InfoSweepCase {
    const char *name;
    std::string (*make)();
    bool takesMore;  // allocates beyond the buffer and definition texts when nothing fails
};

void PrintTo(const InfoSweepCase &c, std::ostream *os) { *os << c.name; }

class InfoAllocationSweep : public ::testing::TestWithParam<InfoSweepCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vxtest::attachModuleOnce());
        kctlReset();
    }
};

TEST_P(InfoAllocationSweep, OnlyTheBufferAndDefinitionTextsAnswerOutOfMemory) {
    const std::string file = "mem:info-allocation-sweep";
    vxtest::putMemFile(file, GetParam().make());
    const InfoSweepTally tally = sweepInfoAllocations(file);
    EXPECT_GE(tally.outOfMemory, 1) << "not even the statement buffer failed";
    if (GetParam().takesMore) {
        EXPECT_GT(tally.unnoticed, 0) << "nothing allocated beyond the buffer and definition texts";
    }
    kctlMemFileRemove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InfoAllocationSweep,
    ::testing::Values(
        InfoSweepCase{"no_definitions", noDefinitions, false},
        InfoSweepCase{"one_procedure_called", oneProcedureCalled, false},
        InfoSweepCase{"writer_61x2", [] { return inputBytes("saved:61x2"); }, false},
        InfoSweepCase{"operands_by_name", [] { return inputBytes("sweeps/operands_by_name.eps"); },
                      false},
        InfoSweepCase{"bind_def", [] { return inputBytes("sweeps/bind_def_abbreviation.eps"); },
                      false},
        InfoSweepCase{"abbreviation_of_40_letters",
                      [] {
                          return vxtest::readFile(
                              vxtest::fixturePath("scan/abbreviation_of_40_letters.eps"));
                      },
                      true},
        InfoSweepCase{"many_definitions", manyDefinitions, true},
        InfoSweepCase{"definition_limit", definitionLimit, true},
        InfoSweepCase{"chain_of_500", chainOf500, true},
        InfoSweepCase{"shift_at_500", shiftAt500, true}),
    vxtest::CaseName());

TEST(AllocationSweepSave, EveryAllocationOfASave) {
    ASSERT_TRUE(vxtest::attachModuleOnce());
    const std::string file = "mem:allocation-sweep-save";
    vxtest::HostPicture picture = vxtest::HostPicture::grey({{0, 16, 32}, {48, 64, 255}});
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        vxtest::KernelLedger ledger;
        vxtest::SaveHost saver(picture);
        kctlReset();
        kctlFailAllocation(nth);
        int32_t result = saver.save(file);
        bool reached = kctlAllocationCount() >= nth;
        kctlFailAllocation(0);
        ledger.expectSame();
        EXPECT_EQ(saver.count(vxtest::ConversionCall::END), 1);
        ASSERT_FALSE(saver.calls.empty());
        EXPECT_EQ(saver.calls.back().kind, vxtest::ConversionCall::END);
        EXPECT_EQ(saver.calls.back().openHandles, kctlOpenHandles())
            << "endConversion before the file was closed";
        kctlMemFileRemove(file.c_str());
        if (!reached) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_GT(nth, 1) << "fltSave allocated nothing";
            break;
        }
        EXPECT_EQ(result, RC_OUT_OF_MEMORY);
        ASSERT_LT(nth, 100);
    }
}

}  // namespace
