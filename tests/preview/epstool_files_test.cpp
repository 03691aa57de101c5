// EPS files with a TIFF preview made by epstool, through the built module
// and the stand-in TIFF filter beside it: format 63, and the pixels that
// libtiff's tifftopnm decodes from the same TIFF section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_control.h"
#include "module_run.h"
#include "netpbm.h"
#include "test_support.h"
#include "case_name.h"

namespace {

struct EpstoolCase {
    const char *name;  // tests/fixtures/tiff/<name>.eps, reference <name>.ppm
    int32_t bitsPerPixel;
    bool readable;  // the filter reads this TIFF kind
};

class EpstoolFiles : public ::testing::TestWithParam<EpstoolCase> {
protected:
    static void SetUpTestSuite() {
        std::string why = openModule(vxtest::buildPath("VXEPS62N.dll"), module);
        ASSERT_EQ(why, "");
    }
    static void TearDownTestSuite() { closeModule(module); }
    static LoadedModule module;
};
LoadedModule EpstoolFiles::module;

TEST_P(EpstoolFiles, IdentifiedAs63AndLoadedToTheReferencePixels) {
    const EpstoolCase &c = GetParam();
    ASSERT_NE(module.fltInfo, nullptr);
    std::string base = vxtest::fixturePath(std::string("tiff/") + c.name);
    vxtest::KernelLedger ledger;
    vxtest::Picture p = vxtest::identifyAndLoad(module, base + ".eps");
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    ledger.expectSame();
    if (!c.readable) {
        EXPECT_EQ(p.infoResult, RC_NOT_RECOGNIZED);
        return;
    }
    ASSERT_EQ(p.infoResult, RC_OK);
    EXPECT_EQ(p.info.format, FORMAT_EPS_TIFF_PREVIEW);
    EXPECT_EQ(p.info.bitsPerPixel, c.bitsPerPixel);
    ASSERT_EQ(p.loadResult, RC_OK);
    vxtest::Netpbm reference;
    ASSERT_TRUE(vxtest::readPpm(base + ".ppm", &reference));
    EXPECT_EQ(p.info.width, reference.width);
    EXPECT_EQ(p.info.height, reference.height);
    EXPECT_EQ(static_cast<int32_t>(p.rows.size()), reference.height);
    EXPECT_TRUE(vxtest::rgbOf(p) == reference.samples) << "pixels differ from tifftopnm's";
}

INSTANTIATE_TEST_SUITE_P(Files, EpstoolFiles,
                         ::testing::ValuesIn(std::vector<EpstoolCase>{
                             {"mono1_tiff4", 1, true},
                             {"rgb24_tiff6u", 24, true},
                             {"rgb24_tiff6p", 24, true},
                             {"gray_rgb24_tiff6u", 24, true},
                             {"gray8_tiffgray", 8, true},
                             {"rgb24_tiff24nc", 24, true},
                             {"mono1_tiffpack", 1, true},
                             {"mono1_tifflzw", 1, true},
                             {"mono1_tiffg3", 1, true},
                             {"mono1_tiffg4", 1, true},
                             {"rgb12_tiff12nc", 24, true},
                             {"cmyk32_tiff32nc", 32, true},
                             {"cmyk32_tiffsep", 32, true},
                         }),
                         vxtest::CaseName());

}  // namespace
