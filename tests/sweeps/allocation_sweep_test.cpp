// Every allocation of every entry point fails in turn, the 1st, the 2nd, …,
// until a run no longer reaches the failure. Each failing run must answer
// the documented code and leave no block, no handle and no exchanged
// routine behind; fltInfo must never close the host's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kernel_control.h"
#include "module/kernel.h"
#include "sweep_inputs.h"
#include "test_host.h"
#include "test_support.h"

namespace {

using sweeps::inputBytes;

bool isPreview(const std::string &name) { return name.compare(0, 5, "tiff/") == 0; }

class AllocationSweep : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        sweeps::attachModule();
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
        if (bitmapCalls.initCount == 0 && !isPreview(GetParam()))
            EXPECT_EQ(std::memcmp(&target.bitmap, &before, sizeof before), 0)
                << "a load that failed before preparing the bitmap changed it";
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
        if (infoAllocations >= nth)
            EXPECT_EQ(infoResult, nth <= 2 ? RC_OUT_OF_MEMORY : RC_NOT_RECOGNIZED);
        if (loadAllocations >= nth)
            EXPECT_EQ(loadResult, RC_OUT_OF_MEMORY);
        ASSERT_LT(nth, 10000) << "allocations without end";
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, AllocationSweep, ::testing::ValuesIn(sweeps::allInputs()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             return sweeps::caseName(i.param);
                         });
// Only the TIFF delegation uses the thread's block.
INSTANTIATE_TEST_SUITE_P(Previews, ThreadAllocationSweep, ::testing::ValuesIn(sweeps::previewInputs()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             return sweeps::caseName(i.param);
                         });

TEST(AllocationSweepSave, EveryAllocationOfASave) {
    sweeps::attachModule();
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
