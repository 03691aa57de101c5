// Ghostscript, which nobody here wrote, draws what fltSave writes; the grey
// values it renders must be the picture's. (Its pnmraw device keeps every
// grey value; pgmraw loses one level on some odd ones.) Where both sides are multiples of
// 4 a sample is 1.25 x 1.25 units, so 57.6 dpi gives one device pixel per
// sample and the values come back exactly. For other sizes a sample is not
// a whole number of units: the page is rendered at 72 x W / PW by
// 72 x H / PH dpi times an oversampling factor, each cell's centre is read,
// and one grey level of Ghostscript's own rounding is allowed.
#include <cstdio>
#include <cstdlib>

#include "netpbm.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

#ifndef _WIN32

namespace {

using vxtest::Bytes;

struct Pgm {
    int32_t width = 0, height = 0;
    Bytes pixels;
};

// A binary PGM, or a PPM whose three channels agree, as Ghostscript's pnmraw
// device writes it.
bool readPnm(const std::string &bytes, Pgm *out) {
    vxtest::Netpbm page;
    if (!vxtest::parseNetpbm(bytes, &page))
        return false;
    out->width = page.width;
    out->height = page.height;
    const size_t count = (size_t)page.width * page.height, channels = (size_t)page.channels;
    out->pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = page.samples.data() + i * channels;
        if (channels == 3 && (p[0] != p[1] || p[1] != p[2]))
            return false;
        out->pixels[i] = p[0];
    }
    return true;
}

bool haveGhostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

struct GsCase {
    const char *name;
    int32_t width, height;
};
void PrintTo(const GsCase &c, std::ostream *os) { *os << c.name; }

class Ghostscript : public ::testing::TestWithParam<GsCase> {};

TEST_P(Ghostscript, RendersThePicturesGreyValues) {
    if (!haveGhostscript())
        GTEST_SKIP() << "gs is not installed";
    const GsCase &c = GetParam();
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < c.height; ++y) {
        Bytes row(c.width);
        for (int32_t x = 0; x < c.width; ++x)
            row[x] = (uint8_t)((x * 53 + y * 97 + x * y * 7) & 0xFF);
        rows.push_back(row);
    }
    // Bottom-up storage on one of them: the file's first row is still the top.
    vxtest::HostPicture picture = vxtest::HostPicture::grey(rows, c.width % 2 ? 2 : 0);
    vxtest::SaveHost saver(picture);
    const std::string eps = vxtest::scratchPath("picture.eps"),
                      pgm = vxtest::scratchPath("picture.pnm");
    ASSERT_EQ(saver.save(eps), RC_OK);

    const bool whole = c.width % 4 == 0 && c.height % 4 == 0;
    const int32_t over = whole ? 1 : 4;
    const double pw = 5 * c.width / 4, ph = 5 * c.height / 4;
    char resolution[64];
    std::snprintf(resolution, sizeof resolution, "%.6fx%.6f", 72.0 * c.width / pw * over,
                  72.0 * c.height / ph * over);
    std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pnmraw -r" +
                          std::string(resolution) + " -sOutputFile=" + pgm + " " + eps +
                          " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    Pgm page;
    ASSERT_TRUE(readPnm(vxtest::readFile(pgm), &page));
    ASSERT_GE(page.width, c.width * over - 1);
    ASSERT_GE(page.height, c.height * over - 1);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            int32_t px = std::min(x * over + over / 2, page.width - 1);
            int32_t py = std::min(y * over + over / 2, page.height - 1);
            int32_t diff =
                std::abs((int32_t)page.pixels[(size_t)py * page.width + px] - rows[y][x]);
            if (diff > (whole ? 0 : 1)) {
                ADD_FAILURE() << "sample " << x << "," << y << ": drawn "
                              << (int)page.pixels[(size_t)py * page.width + px] << ", saved "
                              << (int)rows[y][x];
                return;
            }
        }
    if (whole) {
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.height, c.height);
    }
    std::remove(eps.c_str());
    std::remove(pgm.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Ghostscript,
                         ::testing::ValuesIn(std::vector<GsCase>{
                             {"FourByFour", 4, 4},
                             {"EightByTwelve", 8, 12},
                             {"SixtyByEight", 60, 8},
                             {"OneTwentyFourByFour", 124, 4},
                             {"OneByOne", 1, 1},
                             {"SevenByNine", 7, 9},
                             {"SixtyOneByThree", 61, 3},
                             {"ThirteenByFive", 13, 5},
                         }),
                         vxtest::CaseName());

}  // namespace

#endif
