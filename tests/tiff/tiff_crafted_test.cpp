// Hand-made TIFF files, one field changed at a time: what a baseline reader
// must still read, and what it must refuse without reading astray.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "case_name.h"
#include "kernel_control.h"
#include "test_support.h"
#include "tiff_host.h"
#include "tiff_maker.h"

using namespace tifftest;

namespace {

typedef std::vector<std::vector<uint8_t>> Rows;

std::string memFile(const std::string &name, const std::string &bytes) {
    std::string path = "mem:tiff/" + name;
    kctlMemFileSet(path.c_str(), bytes.data(), (uint32_t)bytes.size());
    return path;
}

std::string str(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += (char)b;
    return s;
}

// gray5x3() as a reader that ignores FillOrder 2 would see it: each byte's
// bits in the other order.
Rows bitsReversed() {
    Rows rows = gray5x3();
    for (std::vector<uint8_t> &row : rows)
        for (uint8_t &b : row) {
            uint8_t r = 0;
            for (int i = 0; i < 8; i++)
                r = (uint8_t)(r | (((b >> i) & 1) << (7 - i)));
            b = r;
        }
    return rows;
}

// A case's file: the 5 x 3 grey picture with the case's edit, in a memory
// file named after the case. The kernel's books are taken once the file is
// there and must be the same when the case has run; the file goes last.
template <typename Case>
class CraftedTiff : public ::testing::TestWithParam<Case> {
protected:
    ~CraftedTiff() override { kctlMemFileRemove(path.c_str()); }
    void TearDown() override { ledger.expectSame(); }

    static std::string made(const Case &c) {
        TiffMaker m = gray5x3Maker();
        c.edit(m);
        return memFile(c.name, m.bytes());
    }
    const std::string path = made(this->GetParam());
    vxtest::KernelLedger ledger;
};

struct Readable {
    const char *name;
    std::function<void(TiffMaker &)> edit;
    Rows expected;  // empty: gray5x3()
};

const Readable kReadable[] = {
    {"long_fields_little_endian", [](TiffMaker &) {}, {}},
    {"long_fields_big_endian", [](TiffMaker &m) { m.bigEndian = true; }, {}},
    {"short_strip_fields_little_endian", [](TiffMaker &m) { m.stripType = T_SHORT; }, {}},
    {"short_strip_fields_big_endian",
     [](TiffMaker &m) {
         m.stripType = T_SHORT;
         m.bigEndian = true;
         m.set(256, T_LONG, {5});
         m.set(257, T_LONG, {3});
     },
     {}},
    // libtiff works out the one strip's length from the picture.
    {"no_byte_counts_one_uncompressed_strip",
     [](TiffMaker &m) {
         m.strips[0] += m.strips[1];
         m.strips.pop_back();
         m.set(278, T_LONG, {3});
         m.writeByteCounts = false;
     },
     {}},
    {"strip_longer_than_its_rows", [](TiffMaker &m) { m.strips[0] += "junk"; }, {}},
    {"rows_per_strip_beyond_height_one_strip",
     [](TiffMaker &m) {
         m.strips[0] += m.strips[1];
         m.strips.pop_back();
         m.set(278, T_LONG, {0xFFFFFFFFu});
     },
     {}},
    {"rows_per_strip_absent",
     [](TiffMaker &m) {
         m.strips[0] += m.strips[1];
         m.strips.pop_back();
         m.remove(278);
     },
     {}},
    {"byte_sized_fields",
     [](TiffMaker &m) {
         m.set(256, T_BYTE, {5});
         m.set(258, T_BYTE, {8});
     },
     {}},
    {"packbits_literals",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {32773});
         m.strips[0] = str({9}) + m.strips[0];
         m.strips[1] = str({4}) + m.strips[1];
     },
     {}},
    // A run may carry on into the next row of its strip; -128 does nothing.
    {"packbits_runs_across_rows",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {32773});
         m.set(278, T_LONG, {3});
         m.strips = {str({0xFC, 10, 0x80, 0xFE, 20, 0x80, 0x03, 1, 2, 3, 4, 0xF6, 99})};
     },
     {{10, 10, 10, 10, 10}, {20, 20, 20, 1, 2}, {3, 4, 99, 99, 99}}},
    // Runs that overshoot the strip's last row are cut at the strip's end.
    {"packbits_run_past_strip_end",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {32773});
         m.strips = {str({0x81, 7}), str({0x81, 8})};
     },
     {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}, {8, 8, 8, 8, 8}}},
    {"duplicate_field_first_counts",
     [](TiffMaker &m) {
         m.tags.push_back(TiffTag{256, T_SHORT, {9}});
     },
     {}},
    // What libtiff reads where a hand-written baseline reader refused: a
    // fill order of 2 (the stored bits are reversed on the way in), a
    // predictor on uncompressed data (where it has no meaning), and 8-bit
    // palette pictures with no usable colour map (read as grey).
    {"fill_order_lsb_first", [](TiffMaker &m) { m.set(266, T_SHORT, {2}); }, bitsReversed()},
    {"predictor_without_compression", [](TiffMaker &m) { m.set(317, T_SHORT, {2}); }, {}},
    {"palette_without_map", [](TiffMaker &m) { m.set(262, T_SHORT, {3}); }, {}},
    {"palette_map_too_short",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {3});
         m.set(320, T_SHORT, std::vector<uint32_t>(3 * 255, 0));
     },
     {}},
    {"palette_map_past_end",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {3});
         m.set(320, T_SHORT, {0, 0});
         m.tags.back().count = 768;
     },
     {}},
};

class ReadableTiff : public CraftedTiff<Readable> {};

TEST_P(ReadableTiff, DecodesTheSamples) {
    const Readable &c = GetParam();
    Described d = identify(path);
    ASSERT_EQ(d.result, RC_OK);
    EXPECT_EQ(d.info.width, 5);
    EXPECT_EQ(d.info.height, 3);
    EXPECT_EQ(d.info.imageSize, 24);
    Loaded l = load(path);
    ASSERT_EQ(l.result, RC_OK);
    EXPECT_EQ(l.rows, c.expected.empty() ? gray5x3() : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Crafted, ReadableTiff, ::testing::ValuesIn(kReadable), vxtest::CaseName());

struct Refused {
    const char *name;
    std::function<void(TiffMaker &)> edit;
};

const Refused kRefused[] = {
    // StripByteCounts is required; libtiff makes it up for one strip only.
    {"no_byte_counts_when_uncompressed", [](TiffMaker &m) { m.writeByteCounts = false; }},
    {"byte_order_mark_mixed",
     [](TiffMaker &m) {
         m.header = str({'I', 'M', 42, 0, 8, 0, 0, 0});
     }},
    {"bigtiff_version_43",
     [](TiffMaker &m) {
         m.header = str({'I', 'I', 43, 0, 8, 0, 0, 0});
     }},
    {"directory_at_0", [](TiffMaker &m) { m.ifdOffset = 0; }},
    {"directory_past_end", [](TiffMaker &m) { m.ifdOffset = 0x7FFFFFF0; }},
    {"directory_at_last_byte", [](TiffMaker &m) { m.ifdOffset = 0xFFFFFFFF; }},
    {"no_entries", [](TiffMaker &m) { m.entryCount = 0; }},
    {"more_entries_than_the_file_holds", [](TiffMaker &m) { m.entryCount = 0xFFFF; }},
    {"width_0", [](TiffMaker &m) { m.set(256, T_SHORT, {0}); }},
    {"height_0", [](TiffMaker &m) { m.set(257, T_SHORT, {0}); }},
    {"width_absent", [](TiffMaker &m) { m.remove(256); }},
    {"width_beyond_int32", [](TiffMaker &m) { m.set(256, T_LONG, {0x80000000u}); }},
    {"image_size_beyond_int32",
     [](TiffMaker &m) {
         m.set(256, T_LONG, {65536});
         m.set(257, T_LONG, {65536});
     }},
    {"row_bytes_times_rows_wraps_32_bits",
     [](TiffMaker &m) {
         m.set(256, T_LONG, {0x40000001u});
         m.set(278, T_LONG, {4});
     }},
    {"width_as_rational", [](TiffMaker &m) { m.set(256, T_RATIONAL, {5}); }},
    {"rows_per_strip_0", [](TiffMaker &m) { m.set(278, T_LONG, {0}); }},
    {"strip_offset_past_end",
     [](TiffMaker &m) {
         m.set(273, T_LONG, {8, 0x10000});
     }},
    {"strip_offset_plus_count_wraps",
     [](TiffMaker &m) {
         m.set(273, T_LONG, {8, 0xFFFFFFF0u});
         m.set(279, T_LONG, {10, 0x20});
     }},
    {"strip_shorter_than_its_rows", [](TiffMaker &m) { m.strips[1].resize(4); }},
    {"strip_offsets_as_ascii", [](TiffMaker &m) { m.stripType = T_ASCII; }},
    {"strip_offsets_array_past_end",
     [](TiffMaker &m) {
         // Two numbers do not fit in the entry: its four bytes are an offset.
         m.set(273, T_LONG, {0x7FFFFFF0u});
         m.tags.back().count = 2;
     }},
    {"packbits_without_byte_counts",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {32773});
         m.writeByteCounts = false;
     }},
    {"packbits_strip_of_no_bytes",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {32773});
         m.strips[1].clear();
     }},
    {"jpeg", [](TiffMaker &m) { m.set(259, T_SHORT, {7}); }},
    {"photometric_absent", [](TiffMaker &m) { m.remove(262); }},
    {"photometric_mask", [](TiffMaker &m) { m.set(262, T_SHORT, {4}); }},
    {"photometric_ycbcr",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {6});
         m.set(277, T_SHORT, {3});
     }},
    {"float_samples", [](TiffMaker &m) { m.set(339, T_SHORT, {3}); }},
    // The kinds below are read from files written as such (the fixtures);
    // here the strips hold the 8-bit grey picture's bytes, too few for
    // what the fields declare, and a tile width comes without tile length.
    {"photometric_cmyk",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {5});
         m.set(277, T_SHORT, {4});
     }},
    {"tiled", [](TiffMaker &m) { m.set(322, T_SHORT, {16}); }},
    {"grey_with_alpha", [](TiffMaker &m) { m.set(277, T_SHORT, {2}); }},
    {"sixteen_bit_grey", [](TiffMaker &m) { m.set(258, T_SHORT, {16}); }},
    {"rgb_separate_planes",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {2});
         m.set(277, T_SHORT, {3});
         m.set(258, T_SHORT, {8, 8, 8});
         m.set(284, T_SHORT, {2});
     }},
    {"rgb_mixed_depths",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {2});
         m.set(277, T_SHORT, {3});
         m.set(258, T_SHORT, {8, 8, 16});
     }},
    {"rgb_with_alpha",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {2});
         m.set(277, T_SHORT, {4});
         m.set(258, T_SHORT, {8, 8, 8, 8});
     }},
};

class RefusedTiff : public CraftedTiff<Refused> {};

TEST_P(RefusedTiff, IsNotRecognisedAndNotLoaded) {
    kctlReset();
    EXPECT_EQ(identify(path).result, RC_NOT_RECOGNIZED);
    Loaded l = load(path);
    EXPECT_EQ(l.result, RC_BAD_FORMAT);
    EXPECT_TRUE(l.rows.empty());
    EXPECT_EQ(l.bitmap.flags, 0u);
}

INSTANTIATE_TEST_SUITE_P(Crafted, RefusedTiff, ::testing::ValuesIn(kRefused), vxtest::CaseName());

// Files whose samples are not what their fields say, which libtiff still
// describes: a codec over data it did not write, too few strip offsets
// (libtiff reads the strips it has), depths the strips were not written at.
// The picture is described; the load delivers every row or fails with a
// code, never more rows than described, and keeps nothing.
const Refused kDescribedNotTrusted[] = {
    {"lzw_over_raw_samples", [](TiffMaker &m) { m.set(259, T_SHORT, {5}); }},
    {"ccitt_rle_over_raw_samples",
     [](TiffMaker &m) {
         m.set(259, T_SHORT, {2});
         m.set(258, T_SHORT, {1});
     }},
    {"fewer_strip_offsets_than_strips", [](TiffMaker &m) { m.set(278, T_LONG, {1}); }},
    {"two_bit_grey", [](TiffMaker &m) { m.set(258, T_SHORT, {2}); }},
    {"palette_one_bit",
     [](TiffMaker &m) {
         m.set(262, T_SHORT, {3});
         m.set(258, T_SHORT, {1});
         m.set(320, T_SHORT, std::vector<uint32_t>(6, 0));
     }},
};

class DescribedTiff : public CraftedTiff<Refused> {};

TEST_P(DescribedTiff, LoadsOrFailsWithinTheDescription) {
    Described d = identify(path);
    ASSERT_EQ(d.result, RC_OK);
    EXPECT_EQ(d.info.width, 5);
    Loaded l = load(path);
    ASSERT_TRUE(l.result == RC_OK || l.result == RC_BAD_FORMAT) << l.result;
    if (l.result == RC_OK)
        EXPECT_EQ((int32_t)l.rows.size(), d.info.height);
    else
        EXPECT_LT((int32_t)l.rows.size(), d.info.height);
}

INSTANTIATE_TEST_SUITE_P(Crafted, DescribedTiff, ::testing::ValuesIn(kDescribedNotTrusted),
                         vxtest::CaseName());

// PackBits data can only be judged by decoding it: the description stands,
// the load stops at the row that cannot be completed.
TEST(PackBits, DataEndingEarlyFailsTheLoadAfterTheWholeRows) {
    TiffMaker m = gray5x3Maker();
    m.set(259, T_SHORT, {32773});
    m.strips[0] = str({9}) + m.strips[0];
    m.strips[1] = str({4, 1, 2});  // promises 5 bytes, holds 2
    std::string path = memFile("packbits_short", m.bytes());
    vxtest::KernelLedger ledger;
    EXPECT_EQ(identify(path).result, RC_OK);
    Loaded l = load(path);
    EXPECT_EQ(l.result, RC_BAD_FORMAT);
    EXPECT_EQ(l.rows.size(), 2u);
    ledger.expectSame();
    kctlMemFileRemove(path.c_str());
}

TEST(Palette, SixteenAndEightBitMaps) {
    std::vector<uint32_t> wide(768), narrow(768);
    for (uint32_t i = 0; i < 256; i++) {
        wide[i] = i * 257;                // red
        wide[256 + i] = 65535 - i * 257;  // green
        wide[512 + i] = 0x8000;           // blue: halfway, rounds up
        narrow[i] = i;
        narrow[256 + i] = 255 - i;
        narrow[512 + i] = 200;
    }
    for (int pass = 0; pass < 2; pass++) {
        TiffMaker m = gray5x3Maker();
        m.set(262, T_SHORT, {3});
        m.set(320, T_SHORT, pass == 0 ? wide : narrow);
        std::string path = memFile("palette", m.bytes());
        Loaded l = load(path);
        ASSERT_EQ(l.result, RC_OK);
        EXPECT_EQ(l.bitmap.paletteCount, 256);
        EXPECT_EQ(l.rows, gray5x3());
        for (int i = 0; i < 256; i++) {
            EXPECT_EQ(l.bitmap.palette[i].rgbRed, i) << pass;
            EXPECT_EQ(l.bitmap.palette[i].rgbGreen, 255 - i) << pass;
            EXPECT_EQ(l.bitmap.palette[i].rgbBlue, pass == 0 ? 128 : 200) << pass;
        }
        kctlMemFileRemove(path.c_str());
    }
}

}  // namespace
