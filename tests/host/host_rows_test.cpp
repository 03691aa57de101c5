// The host's row streams on their own: a picture's rows read in any order
// give the samples a front-to-back read gives, and rows written in any order
// land at their places in the netpbm output, which takes its name only when
// the writer finishes.
#include <stdio.h>

#include <string>
#include <vector>

#include "host/netpbm_read.h"
#include "host/netpbm_write.h"
#include "test_support.h"
#include "case_name.h"

namespace {

struct PictureCase {
    const char *name;
    std::string bytes;
};

std::string rowsInFileOrder(FILE *in, std::vector<std::string> &rows) {
    NetpbmRows reader;
    std::string error = reader.open(in);
    if (!error.empty())
        return error;
    const Picture &p = reader.picture();
    for (uint32_t y = 0; y < p.height; ++y) {
        error = reader.next();
        if (!error.empty())
            return error;
        rows.emplace_back(reinterpret_cast<const char *>(reader.row()), (size_t)p.rowBytes());
    }
    return std::string();
}

class RowsOutOfOrder : public ::testing::TestWithParam<PictureCase> {};

TEST_P(RowsOutOfOrder, GiveTheSamplesOfTheirRow) {
    const std::string path = vxtest::scratchPath(std::string(GetParam().name) + ".pnm");
    ASSERT_TRUE(vxtest::writeFile(path, GetParam().bytes));
    FILE *in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<std::string> expected;
    ASSERT_EQ(rowsInFileOrder(in, expected), "");
    rewind(in);

    NetpbmRows reader;
    ASSERT_EQ(reader.open(in), "");
    const uint32_t h = reader.picture().height;
    ASSERT_EQ(h, 4u);
    // Backwards, then a jump forward past a row, then the same row twice.
    const uint32_t order[] = {3, 2, 1, 0, 2, 3, 1, 1};
    for (uint32_t y : order) {
        ASSERT_EQ(reader.seek(y), "") << "row " << y;
        ASSERT_EQ(reader.next(), "") << "row " << y;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader.row()), expected[y].size()),
                  expected[y])
            << "row " << y;
    }
    EXPECT_NE(reader.seek(4), "");
    fclose(in);
}

const PictureCase kPictures[] = {
    {"raw_grey", std::string("P5\n3 4\n255\n", 11) +
                     std::string("\001\002\003\004\005\006\007\010\011\012\013\014", 12)},
    {"raw_wide",
     std::string("P5\n1 4\n1000\n") + std::string("\000\001\000\002\003\350\001\000", 8)},
    {"raw_bits", std::string("P4\n9 4\n") + std::string("\200\200\100\000\001\200\377\000", 8)},
    {"plain_grey", "P2\n2 4\n9\n1 2\n3  4\n5\n6 # six\n7 8\n"},
    {"plain_wide", "P2\n1 4\n300\n299 0 1\n300\n"},
    {"plain_bits", "P1\n3 4\n100 010\n001111\n"},
    {"pam_rgb", std::string("P7\nWIDTH 1\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
                    std::string("\001\002\003\004\005\006\007\010\011\012\013\014", 12)},
};

INSTANTIATE_TEST_SUITE_P(Host, RowsOutOfOrder, ::testing::ValuesIn(kPictures), vxtest::CaseName());

Bitmap bitmapOf(int32_t bitsPerPixel, int32_t rowOrder) {
    Bitmap b;
    memset(&b, 0, sizeof b);
    b.bitsPerPixel = bitsPerPixel;
    b.rowOrder = rowOrder;
    return b;
}

struct WriteCase {
    const char *name;
    int32_t bitsPerPixel;
    int32_t rowOrder;
    uint32_t width;
    std::vector<std::string> delivered;  // rows in the order they arrive
    std::string expected;                // the whole output file
    std::string palette = "";            // red, green, blue of each entry
};

// The case's palette: red, green, blue of each entry.
void setPalette(Bitmap *bitmap, const std::string &rgb) {
    bitmap->paletteCount = (int32_t)(rgb.size() / 3);
    for (int32_t i = 0; i < bitmap->paletteCount; ++i) {
        bitmap->palette[i].rgbRed = (uint8_t)rgb[3 * i];
        bitmap->palette[i].rgbGreen = (uint8_t)rgb[3 * i + 1];
        bitmap->palette[i].rgbBlue = (uint8_t)rgb[3 * i + 2];
    }
}

class RowsWritten : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RowsWritten, LandAtTheirPlaces) {
    const WriteCase &c = GetParam();
    const std::string path = vxtest::scratchPath(std::string(c.name) + ".pnm");
    ASSERT_TRUE(vxtest::writeFile(path, "earlier"));
    Bitmap bitmap = bitmapOf(c.bitsPerPixel, c.rowOrder);
    setPalette(&bitmap, c.palette);
    NetpbmWriter writer;
    ASSERT_EQ(writer.begin(path, bitmap, c.width, (uint32_t)c.delivered.size(), c.bitsPerPixel),
              "");
    for (uint32_t i = 0; i < c.delivered.size(); ++i)
        ASSERT_TRUE(writer.put(i, reinterpret_cast<const uint8_t *>(c.delivered[i].data())));
    // Until it finishes, the output keeps what it held.
    EXPECT_EQ(vxtest::readFile(path), "earlier");
    ASSERT_EQ(writer.finish(), "");
    EXPECT_EQ(vxtest::readFile(path), c.expected);
    EXPECT_EQ(vxtest::readFile(path + ".part"), "");
}

// A stream cannot seek: rows that come bottom row first are held, and the
// stream gets the same bytes a file does.
TEST_P(RowsWritten, ReachAStreamInFileOrder) {
    const WriteCase &c = GetParam();
    Bitmap bitmap = bitmapOf(c.bitsPerPixel, c.rowOrder);
    setPalette(&bitmap, c.palette);
    FILE *stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    NetpbmWriter writer;
    ASSERT_EQ(
        writer.beginStream(stream, bitmap, c.width, (uint32_t)c.delivered.size(), c.bitsPerPixel),
        "");
    long header = ftell(stream);
    for (uint32_t i = 0; i < c.delivered.size(); ++i) {
        ASSERT_TRUE(writer.put(i, reinterpret_cast<const uint8_t *>(c.delivered[i].data())));
        // Nothing is sought, and only rows in file order go out at once.
        if (c.rowOrder == 2) {
            EXPECT_EQ(ftell(stream), header);
        }
    }
    ASSERT_EQ(writer.finish(), "");
    std::string got((size_t)ftell(stream), '\0');
    rewind(stream);
    ASSERT_EQ(fread(&got[0], 1, got.size(), stream), got.size());
    fclose(stream);
    EXPECT_EQ(got, c.expected);
}

// clang-format off
const WriteCase kWrites[] = {
    {"grey_top_first", 8, 0, 2, {std::string("\000\377", 2), std::string("\200\001", 2)},
     std::string("P5\n2 2\n255\n\000\377\200\001", 15)},
    {"grey_bottom_first", 8, 2, 2, {std::string("\200\001", 2), std::string("\000\377", 2)},
     std::string("P5\n2 2\n255\n\000\377\200\001", 15)},
    {"rgb_bottom_first", 24, 2, 1, {"\004\005\006", "\001\002\003", std::string("\000\000\011", 3)},
     std::string("P6\n1 3\n255\n\000\000\011\001\002\003\004\005\006", 20)},
    // Palettes other than the grey ramp are looked up; colour makes PPM.
    {"grey_palette", 8, 0, 3, {std::string("\002\001\000", 3)},
     std::string("P5\n3 1\n255\n\000\140\377", 14),
     std::string("\377\377\377\140\140\140\000\000\000", 9)},
    {"colour_palette", 8, 0, 2, {std::string("\001\000", 2)},
     std::string("P6\n2 1\n255\n\004\005\006\001\002\003", 17),
     "\001\002\003\004\005\006"},
    {"colour_palette_4_bits", 4, 0, 3, {std::string("\020\000", 2)},
     std::string("P6\n3 1\n255\n\004\005\006\001\002\003\001\002\003", 20),
     "\001\002\003\004\005\006"},
    // No palette: index 0 is black, a set bit.
    {"bits_bottom_first", 1, 2, 3, {std::string("\377", 1), std::string("\040", 1)},
     std::string("P4\n3 2\n\300\000", 9)},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Host, RowsWritten, ::testing::ValuesIn(kWrites), vxtest::CaseName());

TEST(RowsWritten, AnAbandonedOutputLeavesTheEarlierFileAlone) {
    const std::string path = vxtest::scratchPath("abandoned.pnm");
    ASSERT_TRUE(vxtest::writeFile(path, "earlier"));
    Bitmap bitmap = bitmapOf(24, 0);
    {
        NetpbmWriter writer;
        ASSERT_EQ(writer.begin(path, bitmap, 1, 2, 24), "");
        ASSERT_TRUE(writer.put(0, reinterpret_cast<const uint8_t *>("\001\002\003")));
        writer.abandon();
    }
    {
        NetpbmWriter dropped;  // gone before it finishes
        ASSERT_EQ(dropped.begin(path, bitmap, 1, 2, 24), "");
    }
    EXPECT_EQ(vxtest::readFile(path), "earlier");
    EXPECT_EQ(vxtest::readFile(path + ".part"), "");
    FILE *part = fopen((path + ".part").c_str(), "rb");
    EXPECT_EQ(part, nullptr);
    if (part)
        fclose(part);
}

}  // namespace
