#include "depth_fixtures.h"

namespace vxtest {

const std::vector<DepthFixture> &depthFixtures() {
    // clang-format off
    static const std::vector<DepthFixture> fixtures = {
        {"OneBitBlackAndWhite", "raster/bits1_width10_rows_across_lines.eps", 10, 3, 1,
         {"A5C0", "FF40", "0080"}, 2, 255},
        {"FourBitsGreyTo255", "raster/bits4_width5.eps", 5, 2, 4, {"012345", "ABCDEF"}, 16, 17},
        {"EightBitsGrey", "host/ramp4x2.eps", 4, 2, 8, {"001020FF", "80818283"}, 256, 1},
        {"ColorImage24NoPalette", "raster/colorimage3_width2.eps", 2, 2, 24,
         {"FF000000FF00", "0000FF808080"}, 0, 0},
        {"ColorImage32NoPalette", "raster/colorimage4_width2.eps", 2, 1, 32,
         {"0011223344556677"}, 0, 0},
    };
    // clang-format on
    return fixtures;
}

}  // namespace vxtest
