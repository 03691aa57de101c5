// Plain TIFF files made by netpbm and libtiff's tools, decoded by the
// filter and compared with what libtiff's tifftopnm made of the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_control.h"
#include "module/kernel.h"
#include "standin/tiff/vxtif.h"
#include "test_support.h"
#include "tiff_host.h"

using namespace tifftest;

namespace {

// bitsPerPixel is the depth of the bitmap delivered, which need not be the file's: the 2-bit and
// 16-bit grey files come out at 8 bits, and the 48-bit colour file at 24.
struct Decodable {
    const char *name;  // tests/fixtures/tiff/<name>.tif, reference <name>.ppm
    int32_t bitsPerPixel;
    const char *compression;
    int32_t paletteCount;  // 0: no palette given
};

const Decodable kDecodable[] = {
    {"gray8_none_le", 8, "None", 256},
    {"gray8_packbits_be", 8, "PackBits", 256},
    {"gray8_minwhite_none_be", 8, "None", 256},
    {"gray4_none_be", 4, "None", 16},
    {"gray4_packbits_le", 4, "PackBits", 16},
    {"gray4_minwhite_packbits_le", 4, "PackBits", 16},
    {"mono1_minblack_none_be", 1, "None", 2},
    {"mono1_minblack_packbits_le", 1, "PackBits", 2},
    {"mono1_minwhite_none_le", 1, "None", 2},
    {"mono1_minwhite_packbits_be", 1, "PackBits", 2},
    {"palette8_none_le", 8, "None", 256},
    {"palette8_packbits_be", 8, "PackBits", 256},
    {"palette4_none_be", 4, "None", 16},
    {"rgb24_none_be", 24, "None", 0},
    {"rgb24_packbits_le", 24, "PackBits", 0},
    {"rgb24_packbits_onestrip_le", 24, "PackBits", 0},
    // What libtiff reads besides: other codecs, tiles, planes and depths.
    {"gray8_lzw_le", 8, "LZW", 256},
#if VX_TIFF_DEFLATE
    {"gray8_deflate_le", 8, "AdobeDeflate", 256},
#endif
    {"mono1_minwhite_g3_le", 1, "CCITT Group 3", 2},
    {"mono1_minwhite_g4_le", 1, "CCITT Group 4", 2},
    {"gray8_tiled_le", 8, "None", 256},
    {"rgb24_separate_le", 24, "None", 0},
    {"gray2_none_le", 8, "None", 256},
    {"gray16_none_le", 8, "None", 256},
    {"rgb48_none_le", 24, "None", 0},
    {"gray16_none_be", 8, "None", 256},
    // 2-bit indices become 4-bit ones; the map keeps its 4 colours.
    {"palette2_none_le", 4, "None", 4},
    {"palette1_none_le", 1, "None", 2},
};

std::string tiffPath(const std::string &name) { return vxtest::fixturePath("tiff/" + name); }

class DecodableTiff : public ::testing::TestWithParam<Decodable> {};

TEST_P(DecodableTiff, DescribesThePicture) {
    const Decodable &c = GetParam();
    Rgb ref;
    ASSERT_TRUE(readPpm(tiffPath(std::string(c.name) + ".ppm"), &ref));
    vxtest::KernelLedger ledger;

    Described d = identify(tiffPath(std::string(c.name) + ".tif"));
    ASSERT_EQ(d.result, RC_OK);
    EXPECT_EQ(d.info.format, FORMAT_TIFF);
    EXPECT_EQ(d.info.width, ref.width);
    EXPECT_EQ(d.info.height, ref.height);
    EXPECT_EQ(d.info.bitsPerPixel, c.bitsPerPixel);
    // Rows are padded to whole 32-bit words. For 37 pixels at 1 bit, (37 + 31) / 32 = 2 words, or
    // 8 bytes; at 24 bits, (888 + 31) / 32 = 28 words, or 112 bytes for 111 bytes of samples.
    int32_t padded = (ref.width * c.bitsPerPixel + 31) / 32 * 4;
    EXPECT_EQ(d.info.imageSize, padded * ref.height);
    EXPECT_STREQ(d.info.compression, c.compression);
    // The host's own words stay as they were.
    int32_t untouched;
    // Builds the word 0x5A5A5A5A, the fill these fields are expected to hold still after identify.
    // UnsupportedTiff looks for the same value in the format field.
    std::memset(&untouched, 0x5A, sizeof untouched);
    for (int32_t w : d.info.hostReserved1)
        EXPECT_EQ(w, untouched);
    EXPECT_EQ(d.info.hostReserved2, untouched);
    ledger.expectSame();
}

// The pixels are compared as RGB after toRgb has applied the bitmap's palette or depth, so one
// kind of reference serves grey, palette and colour files alike. The start values set below are
// markers that show which bitmap fields the load writes and which it leaves.
TEST_P(DecodableTiff, LoadsThePixelsLibtiffDecodes) {
    const Decodable &c = GetParam();
    Rgb ref;
    ASSERT_TRUE(readPpm(tiffPath(std::string(c.name) + ".ppm"), &ref));
    vxtest::KernelLedger ledger;
    kctlReset();

    LoadOptions options;
    // Not zero, so that the orderMode of 0 expected below proves the load wrote it. No geometry
    // flag is set here; with the flag set, the host's value is kept, as
    // HostGeometryAndOrderModeKept checks.
    options.start.orderMode = 7;
    options.start.paletteCount = 0;
    // The load may fill in the colours but not this fourth byte, so the marker must survive in
    // every entry, including those past paletteCount.
    for (RgbQuad &q : options.start.palette)
        q.rgbReserved = 0xEE;
    Loaded l = load(tiffPath(std::string(c.name) + ".tif"), options);
    ASSERT_EQ(l.result, RC_OK);
    EXPECT_EQ(l.getInfoCalls, 0);
    ASSERT_EQ((int32_t)l.rows.size(), ref.height);
    Rgb got = toRgb(l);
    EXPECT_EQ(got.width, ref.width);
    EXPECT_TRUE(got.samples == ref.samples) << "pixels differ from tifftopnm's";

    const Bitmap &b = l.bitmap;
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    EXPECT_EQ(calls.initCount, 1);
    EXPECT_EQ(calls.initWidth, ref.width);
    EXPECT_EQ(calls.initHeight, ref.height);
    EXPECT_EQ(calls.initBitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(b.paletteCount, c.paletteCount);
    // A bitmap with a palette gets exactly one change notice, and a 24-bit one gets none.
    EXPECT_EQ(calls.paletteChangedCount, c.paletteCount > 0 ? 1 : 0);
    for (const RgbQuad &q : b.palette)
        EXPECT_EQ(q.rgbReserved, 0xEE);
    // Masked, because this test makes no claim about the other flag bits.
    // HostGeometryAndOrderModeKept compares the whole word.
    EXPECT_EQ(b.flags & BITMAP_FLAG_FILTER_OWNED, (uint32_t)BITMAP_FLAG_FILTER_OWNED);
    EXPECT_EQ(b.sourceFormat, FORMAT_TIFF);
    EXPECT_EQ(b.rowOrder, 0);
    EXPECT_EQ(b.orderMode, 0);
    EXPECT_EQ(b.infoHeader.biSize, 40u);
    EXPECT_EQ(b.infoHeader.biPlanes, 1);
    EXPECT_EQ(b.infoHeader.biBitCount, c.bitsPerPixel);
    ledger.expectSame();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodableTiff, ::testing::ValuesIn(kDecodable),
                         [](const ::testing::TestParamInfo<Decodable> &i) {
                             // The fixture name becomes part of the test name, so it may hold only
                             // letters, digits and underscores, and no name may appear twice in
                             // the table.
                             return std::string(i.param.name);
                         });

// Min-is-white pictures keep the file's samples and get a falling ramp.
TEST(MinIsWhite, InvertsThePaletteNotTheSamples) {
    Loaded white = load(tiffPath("mono1_minwhite_none_le.tif"));
    Loaded black = load(tiffPath("mono1_minblack_none_be.tif"));
    ASSERT_EQ(white.result, RC_OK);
    ASSERT_EQ(black.result, RC_OK);
    EXPECT_EQ(white.bitmap.palette[0].rgbRed, 255);
    EXPECT_EQ(white.bitmap.palette[1].rgbRed, 0);
    EXPECT_EQ(black.bitmap.palette[0].rgbRed, 0);
    EXPECT_EQ(black.bitmap.palette[1].rgbRed, 255);
    // Same picture, opposite meanings: the stored bits are complements
    // (outside the fill bits of each row's last byte).
    ASSERT_EQ(white.rows.size(), black.rows.size());
    // Writing i + 1 < size() leaves out the last byte and, unlike size() - 1, does not wrap when a
    // row is empty. The cast is needed because ~ works on int: ~0x0F is 0xFFFFFFF0, which equals
    // the stored 0xF0 only once cut to a byte.
    for (size_t y = 0; y < white.rows.size(); y++)
        for (size_t i = 0; i + 1 < white.rows[y].size(); i++)
            EXPECT_EQ(white.rows[y][i], (uint8_t)~black.rows[y][i]) << y << "," << i;
}

// JPEG is not read in any build, whether or not its libtiff has it.
// Deflate needs zlib, which not every build's libtiff has (the 32-bit clang
// builds have none); there the file is refused as any other codec.
const char *const kUnsupported[] = {
    "unsupported_jpeg",
#if !VX_TIFF_DEFLATE
    "gray8_deflate_le",
#endif
};

class UnsupportedTiff : public ::testing::TestWithParam<const char *> {};

TEST_P(UnsupportedTiff, IsNotRecognisedAndNotLoaded) {
    std::string path = tiffPath(std::string(GetParam()) + ".tif");
    vxtest::KernelLedger ledger;
    // Clears the kernel's call counts, so that the initCount of 0 below speaks for this load
    // alone.
    kctlReset();
    Described d = identify(path);
    EXPECT_EQ(d.result, RC_NOT_RECOGNIZED);
    EXPECT_EQ(d.info.format, 0x5A5A5A5A) << "nothing written";
    Loaded l = load(path);
    EXPECT_EQ(l.result, RC_BAD_FORMAT);
    EXPECT_TRUE(l.rows.empty());
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    EXPECT_EQ(calls.initCount, 0);
    EXPECT_EQ(l.bitmap.flags, 0u) << "bitmap untouched";
    ledger.expectSame();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnsupportedTiff, ::testing::ValuesIn(kUnsupported));

TEST(NotTiff, OtherFilesAreNotRecognised) {
    vxtest::KernelLedger ledger;
    // An EPS file (PostScript text) and an EPS file with a binary header: the
    // header is not a TIFF header, whatever follows it.
    EXPECT_EQ(identify(tiffPath("colour_source.eps")).result, RC_NOT_RECOGNIZED);
    EXPECT_EQ(identify(tiffPath("rgb24_tiff6u.eps")).result, RC_NOT_RECOGNIZED);
    EXPECT_EQ(load(tiffPath("colour_source.eps")).result, RC_BAD_FORMAT);
    ledger.expectSame();
}

TEST(Load, MissingFileOrFailedOpen) {
    vxtest::KernelLedger ledger;
    EXPECT_EQ(load(tiffPath("no_such_file.tif")).result, RC_OPEN_FAILED);
    // The file exists this time, and a failed open must give the same code as a missing file. The
    // reset below keeps the setting from reaching later tests in the same process.
    kctlFailOpen(1);
    EXPECT_EQ(load(tiffPath("gray8_none_le.tif")).result, RC_OPEN_FAILED);
    kctlReset();
    ledger.expectSame();
}

// The sink answers `with` at the row numbered `row`, counted from 0.
struct Stop {
    int32_t row;
    int32_t with;
};

class RowSinkStops : public ::testing::TestWithParam<Stop> {};

// The sink's answer comes back unchanged as the load's result, whether zero, negative or positive.
// The row that was refused is still counted: Stop{5, -42} gives a result of -42 and 6 rows.
TEST_P(RowSinkStops, AtTheFirstAnswerOtherThanOne) {
    vxtest::KernelLedger ledger;
    LoadOptions options;
    options.stopAtRow = GetParam().row;
    options.stopWith = GetParam().with;
    Loaded l = load(tiffPath("gray8_packbits_be.tif"), options);
    EXPECT_EQ(l.result, GetParam().with);
    EXPECT_EQ((int32_t)l.rows.size(), GetParam().row + 1);
    ledger.expectSame();
}

// The last case needs a picture of at least 13 rows, or the sink would never get to give its
// answer.
INSTANTIATE_TEST_SUITE_P(Sink, RowSinkStops,
                         ::testing::Values(Stop{0, 0}, Stop{5, -42}, Stop{12, 2}));

// With BITMAP_FLAG_GEOMETRY_SET the load takes the host's bitmap as already set up: it makes no
// init call, leaves orderMode at 1 and only adds its own flag.
TEST(Load, HostGeometryAndOrderModeKept) {
    LoadOptions options;
    options.start.flags = BITMAP_FLAG_GEOMETRY_SET;
    options.start.width = 37;
    options.start.height = 13;
    options.start.bitsPerPixel = 8;
    options.start.orderMode = 1;
    kctlReset();
    Loaded l = load(tiffPath("gray8_none_le.tif"), options);
    ASSERT_EQ(l.result, RC_OK);
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    EXPECT_EQ(calls.initCount, 0);
    EXPECT_EQ(l.bitmap.flags, (uint32_t)(BITMAP_FLAG_GEOMETRY_SET | BITMAP_FLAG_FILTER_OWNED));
    EXPECT_EQ(l.bitmap.orderMode, 1);
    EXPECT_EQ(l.rows.size(), 13u);
}

// Every allocation the filter makes may fail; each failure is reported as
// out of memory, leaves the bitmap as it was and leaks nothing.
TEST(Memory, EachAllocationFailureIsReported) {
    const std::string path = tiffPath("palette8_packbits_be.tif");
    bool reachedSuccess = false;
    // Fails the first allocation, then the second, and so on until a load gets through. If a load
    // made three allocations, rounds 1 to 3 would fail and round 4 would succeed. A load that
    // makes 19 or more never succeeds within the limit, and the check after the loop then fails.
    for (int32_t nth = 1; nth < 20 && !reachedSuccess; nth++) {
        // A new ledger for each round ties a leak to the allocation that failed, whose number is
        // passed to expectSame.
        vxtest::KernelLedger ledger;
        kctlReset();
        kctlFailAllocation(nth);
        Loaded l = load(path);
        // Turns the failure off in case the load finished before reaching the nth allocation, so
        // it cannot strike later.
        kctlFailAllocation(0);
        if (l.result == RC_OK) {
            reachedSuccess = true;
        } else {
            EXPECT_EQ(l.result, RC_OUT_OF_MEMORY) << nth;
            EXPECT_EQ(l.bitmap.flags, 0u) << nth;
            EXPECT_TRUE(l.rows.empty()) << nth;
        }
        ledger.expectSame(std::to_string(nth).c_str());
    }
    EXPECT_TRUE(reachedSuccess);
    // For identify only the first allocation is failed. Running out of memory must not be reported
    // as RC_NOT_RECOGNIZED, since the file itself is good.
    kctlFailAllocation(1);
    EXPECT_EQ(identify(path).result, RC_OUT_OF_MEMORY);
    kctlReset();
}

}  // namespace
