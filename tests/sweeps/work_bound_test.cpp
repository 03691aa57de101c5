// Inputs of up to 1 MB built to make a scan or a load without bounds work
// without end: fltInfo and fltLoad must finish with no more kernel calls
// than a small multiple of the input's size. (The fuzzers hold the same
// inputs to a time limit.)
#include <gtest/gtest.h>

#include "kernel_control.h"
#include "module/kernel.h"
#include "module_attach.h"
#include "scan_workloads.h"
#include "sweep_inputs.h"
#include "test_host.h"
#include "test_support.h"

namespace {

const size_t kSize = 1 << 20;
std::string definitionChain() { return vxtest::definitionChainText(kSize); }
std::string selfCalls() { return vxtest::selfCallsText(kSize); }
std::string redefinitions() { return vxtest::redefinitionsText(kSize); }
std::string manyDefinitions() { return vxtest::manyDefinitionsText(kSize); }
std::string digitRuns() { return vxtest::digitRunsText(kSize); }
std::string bigRaster() { return vxtest::bigRasterText(kSize); }

struct WorkCase {
    const char *name;
    std::string (*make)();
};

class WorkBound : public ::testing::TestWithParam<WorkCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vxtest::attachModuleOnce());
        kctlReset();
    }
};

TEST_P(WorkBound, KernelCallsLinearInTheInput) {
    const std::string text = GetParam().make();
    ASSERT_LE(text.size(), kSize);
    const std::string file = "mem:work-bound";
    vxtest::putMemFile(file, text);
    const int64_t size = static_cast<int64_t>(text.size());

    vxtest::KernelLedger ledger;
    int64_t before = kctlCallCount();
    ImageInfo info = {};
    int32_t identified = vxtest::describeFile(file, &info);
    int64_t identifyCalls = kctlCallCount() - before;
    EXPECT_TRUE(identified == RC_OK || identified == RC_NOT_RECOGNIZED) << identified;
    // A read a byte, a read and a seek back behind each closing "def", and a
    // block for each stored definition.
    EXPECT_LE(identifyCalls, 3 * size + 4096);

    for (uint32_t chunk : {1u, 4096u}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        loader.usePresetInfo = true;
        loader.presetInfo = info;
        loader.presetResult = identified == RC_OK ? 1 : 0;
        before = kctlCallCount();
        int32_t loaded = loader.load(file, chunk);
        int64_t loadCalls = kctlCallCount() - before;
        if (identified == RC_OK)
            EXPECT_TRUE(loaded == RC_OK || loaded == RC_SHORT_READ) << loaded;
        else
            EXPECT_EQ(loaded, RC_BAD_FORMAT);
        // The loader's own scan, then one read a chunk.
        EXPECT_LE(loadCalls, identifyCalls + size / chunk + 4096);
        EXPECT_LE(static_cast<int64_t>(loader.rows.size()), size / 2);
    }
    ledger.expectSame();
    kctlMemFileRemove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, WorkBound,
                         ::testing::Values(WorkCase{"DefinitionChain", definitionChain},
                                           WorkCase{"SelfCalls", selfCalls},
                                           WorkCase{"Redefinitions", redefinitions},
                                           WorkCase{"ManyDefinitions", manyDefinitions},
                                           WorkCase{"DigitRuns", digitRuns},
                                           WorkCase{"BigRaster", bigRaster}),
                         [](const ::testing::TestParamInfo<WorkCase> &i) { return i.param.name; });

}  // namespace
