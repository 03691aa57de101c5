// EPS files with a TIFF preview made by epstool, through the built module
// and the stand-in TIFF filter beside it: format 63, and the pixels that
// libtiff's tifftopnm decodes from the same TIFF section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_control.h"
#include "module_under_test.h"
#include "test_support.h"

namespace {

struct EpstoolCase {
    const char *name;   // tests/fixtures/tiff/<name>.eps, reference <name>.ppm
    int32_t bitsPerPixel;
    bool readable;      // the filter reads this TIFF kind
};

class EpstoolFiles : public ::testing::TestWithParam<EpstoolCase> {
protected:
    static void SetUpTestSuite() {
        std::string why = frametest::openModule(frametest::buildPath("VXEPS62N.dll"), &module);
        ASSERT_EQ(why, "");
    }
    static void TearDownTestSuite() { frametest::closeModule(&module); }
    static frametest::LoadedModule module;
};
frametest::LoadedModule EpstoolFiles::module;

TEST_P(EpstoolFiles, IdentifiedAs63AndLoadedToTheReferencePixels) {
    const EpstoolCase &c = GetParam();
    ASSERT_NE(module.info, nullptr);
    std::string base = vxtest::fixturePath(std::string("tiff/") + c.name);
    vxtest::KernelLedger ledger;
    frametest::Picture p = frametest::identifyAndLoad(module.info, module.load, base + ".eps");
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
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(frametest::readPpm(base + ".ppm", &width, &height, &rgb));
    EXPECT_EQ(p.info.width, width);
    EXPECT_EQ(p.info.height, height);
    EXPECT_EQ(static_cast<int32_t>(p.rows.size()), height);
    EXPECT_TRUE(frametest::rgbOf(p) == rgb) << "pixels differ from tifftopnm's";
}

INSTANTIATE_TEST_SUITE_P(Files, EpstoolFiles,
                         ::testing::ValuesIn(std::vector<EpstoolCase>{
                             {"mono1_tiff4", 1, true},
                             {"rgb24_tiff6u", 24, true},
                             {"rgb24_tiff6p", 24, true},
                             {"gray_rgb24_tiff6u", 24, true},
                             {"gray8_tiffgray", 8, true},
                             {"rgb24_tiff24nc", 24, true},
                             {"unsupported_ccitt_tiffg4", 1, false},
                         }),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
