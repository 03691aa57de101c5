// fltLoad of hex rasters (format 16) through the entry point: the bitmap it
// prepares, the rows it hands over, and every way it ends.
#include <cstring>
#include <functional>

#include "depth_fixtures.h"
#include "raster/row_layout.h"
#include "kernel_control.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

namespace {

using vxtest::Bytes;
using vxtest::HostPicture;
using vxtest::LoadHost;
using vxtest::markBitmap;
using vxtest::SaveHost;

// Takes two digits at a time, so "0AFF" gives {0x0A, 0xFF}. The test on i + 1 drops an odd last
// digit and, unlike size() - 1, cannot wrap on an empty string. std::stoul throws on a pair that
// does not start with a number.
Bytes bytesOfHex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<Bytes> rowsOfHex(const std::vector<std::string> &hexRows) {
    std::vector<Bytes> rows;
    for (const std::string &h : hexRows)
        rows.push_back(bytesOfHex(h));
    return rows;
}

// The product term keeps rows from being shifted copies of one another, so a row swapped or
// delivered twice shows up. Values wrap at 256: x = 3, y = 2 gives 87 + 226 + (6 >> 2) = 314,
// stored as 58.
std::vector<Bytes> patternRows(int32_t width, int32_t height) {
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row(width);
        for (int32_t x = 0; x < width; ++x)
            row[x] = (uint8_t)(x * 29 + y * 113 + (x * y >> 2));
        rows.push_back(row);
    }
    return rows;
}

// Returns a copy, so a result taken before a load does not follow the calls made later; take it
// after the load under test.
KctlBitmapCalls bitmapCalls() {
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    return calls;
}

// Compares the raw bytes of the whole record, which catches a change in any field without naming
// the fields here. Pointers inside it are compared as addresses, not by what they point to.
bool sameRecord(const Bitmap &a, const Bitmap &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The base of the loader tests: a memory file named for the running test, helpers that fill it by
// fltSave or from text, and a ledger compared once the body is done. GoogleTest calls TearDown
// after a failed ASSERT too, so the files are removed and the kernel control is reset even when a
// body stops halfway.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        kctlReset();
        name_ = vxtest::memFileOfTest("loader");
    }
    void TearDown() override {
        // Comes before the removals and the reset, so that it looks at the state as the test body
        // left it.
        ledger_.expectSame("after the load");
        kctlMemFileRemove(name_.c_str());
        kctlMemFileRemove((name_ + ".eps").c_str());
        kctlReset();
    }
    // Saves rows (top first) through fltSave into the test's memory file.
    void saveRows(const std::vector<Bytes> &rows, int32_t rowOrder = 0) {
        // The order is handed to the saving picture while the rows themselves are listed top
        // first. An ASSERT in a helper returns from the helper alone; the calling test carries on.
        HostPicture source = HostPicture::grey(rows, rowOrder);
        SaveHost saver(source);
        ASSERT_EQ(saver.save(name_), RC_OK);
    }
    void putText(const std::string &text) { vxtest::putMemFile(name_, text); }
    void putFixture(const char *fixture) { putFixtureFile(std::string("raster/") + fixture); }
    void putFixtureFile(const std::string &file) {
        std::string bytes = vxtest::readFile(vxtest::fixturePath(file));
        // Stops here with the path in the message instead of handing the loader an empty file,
        // whose refusal would look like a result of the load.
        ASSERT_FALSE(bytes.empty()) << file;
        putText(bytes);
    }
    std::string name_;
    // Built with the fixture object, before SetUp runs, and compared in TearDown.
    vxtest::KernelLedger ledger_;
};

// ---- what fltSave writes comes back ----------------------------------------

struct RoundTripCase {
    const char *name;
    // rowOrder applies to saving; after the load the bitmap is expected to say 0 whatever it was.
    int32_t width, height, rowOrder;
    // Size in bytes of the loader's read buffer, so it decides where the file's text is cut
    // between two reads.
    uint32_t chunk;
};
// GoogleTest finds this by overload and prints the case's name; without it a failure would show
// the struct as raw bytes.
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from LoaderTest.
class RoundTrip : public LoaderTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, RowsComeBackTopFirstIntoAGreyBitmap) {
    const RoundTripCase &c = GetParam();
    std::vector<Bytes> rows = patternRows(c.width, c.height);
    saveRows(rows, c.rowOrder);

    HostPicture target;
    // Puts recognisable values into the record, such as 0x77 in the reserved palette bytes and
    // 1111, 2222 and 3333 in the header's sizes, so that fields the loader leaves alone can be
    // told from those it sets.
    markBitmap(&target.bitmap);
    // biBitCount takes the depth the bitmap has on entry, so the 8 expected for it below comes
    // from this line and not from the file.
    target.bitmap.bitsPerPixel = 8;
    LoadHost loader(target);
    ASSERT_EQ(loader.load(name_, c.chunk), RC_OK);
    EXPECT_EQ(loader.rows, rows);

    const Bitmap &b = target.bitmap;
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.bitsPerPixel, 8);
    EXPECT_EQ(b.paletteCount, 256);
    // For 8-bit grey the sample is both palette index and grey level, so entry i is (i, i, i).
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(b.palette[i].rgbRed, i);
        EXPECT_EQ(b.palette[i].rgbGreen, i);
        EXPECT_EQ(b.palette[i].rgbBlue, i);
        EXPECT_EQ(b.palette[i].rgbReserved, 0x77) << "the reserved byte is the host's";
    }
    EXPECT_EQ(b.rowOrder, 0);
    EXPECT_EQ(b.sourceFormat, FORMAT_EPS_RASTER);
    EXPECT_EQ(b.flags, 0x900u);
    EXPECT_EQ(b.orderMode, 1);
    EXPECT_EQ(b.infoHeader.biSize, 40u);
    EXPECT_EQ(b.infoHeader.biBitCount, 8);
    EXPECT_EQ(b.infoHeader.biPlanes, 1);
    EXPECT_EQ(b.infoHeader.biCompression, 0u);
    EXPECT_EQ(b.infoHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(b.infoHeader.biYPelsPerMeter, 0);
    EXPECT_EQ(b.infoHeader.biClrUsed, 0u);
    EXPECT_EQ(b.infoHeader.biClrImportant, 0u);
    EXPECT_EQ(b.infoHeader.biWidth, 1111) << "left as the host set it";
    EXPECT_EQ(b.infoHeader.biHeight, 2222);
    EXPECT_EQ(b.infoHeader.biSizeImage, 3333u);

    // One set-up call with the file's size and depth, and one notice that the palette was written:
    // a second of either would mean the loader prepared the bitmap twice.
    KctlBitmapCalls calls = bitmapCalls();
    EXPECT_EQ(calls.initCount, 1);
    EXPECT_EQ(calls.initBitmap, &target.bitmap);
    EXPECT_EQ(calls.initWidth, c.width);
    EXPECT_EQ(calls.initHeight, c.height);
    EXPECT_EQ(calls.initBitsPerPixel, 8);
    EXPECT_EQ(calls.paletteChangedCount, 1);
    EXPECT_EQ(calls.paletteChangedBitmap, &target.bitmap);

    // Rows are handed over one per call, so the number of calls is the picture's height.
    ASSERT_EQ(loader.sinkCalls.size(), rows.size());
    for (const vxtest::RowSinkCall &call : loader.sinkCalls) {
        EXPECT_EQ(call.bitmap, &target.bitmap);
        EXPECT_EQ(call.lineCount, 1);
        EXPECT_EQ(call.data, loader.rowSinkData);
    }
}

// The buffer sizes move the cuts about. A 61-byte row is 122 digits, which 7 does not divide, so
// row ends fall at changing places in the buffer. With one-byte reads the two digits of a sample
// come from different reads. Width 4000 with 11 rows is 88000 digits, more than one buffer of
// 65536 holds.
INSTANTIATE_TEST_SUITE_P(Widths, RoundTrip,
                         ::testing::ValuesIn(std::vector<RoundTripCase>{
                             {"Width1", 1, 3, 0, 4096},
                             {"Width60EmptyLineAfterEachRow", 60, 5, 0, 4096},
                             {"Width61", 61, 7, 0, 4096},
                             {"Width130", 130, 9, 0, 4096},
                             {"Width130BottomUpArrivesTopFirst", 130, 3, 2, 4096},
                             {"Width61SmallChunks", 61, 5, 0, 7},
                             {"Width1000OneByteChunks", 1000, 3, 0, 1},
                             {"Width4000LargeChunks", 4000, 11, 0, 65536},
                         }),
                         vxtest::CaseName());

// ---- depths ------------------------------------------------------------------

struct DepthCase {
    // Borrowed, as is fixture below: depthCases points both into the strings of
    // vxtest::depthFixtures(), which therefore have to outlive the cases.
    const char *name;
    const char *fixture;  // below tests/fixtures/
    int32_t width, height, bitsPerPixel;
    // The expected rows as hex text, two digits a byte; the length of the first one also sets how
    // many bytes are taken from a row.
    std::vector<std::string> rows;
    // Entry i of the palette is the grey i * greyStep; 16 entries with a step of 17 would run from
    // 0 to 255. A size of 0 means that the depth brings no palette and the host's entries and
    // count stay.
    int32_t paletteSize, greyStep;
    int32_t paletteCountBefore;
    // One call is expected when the loader writes a palette, and also when it writes none but the
    // host had counted one before.
    int32_t paletteChangedCalls;
};
void PrintTo(const DepthCase &c, std::ostream *os) { *os << c.name; }

class Depths : public LoaderTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(Depths, RowLayoutAndPaletteFollowTheDepth) {
    const DepthCase &c = GetParam();
    putFixtureFile(c.fixture);
    HostPicture target;
    markBitmap(&target.bitmap);
    target.bitmap.paletteCount = c.paletteCountBefore;
    LoadHost loader(target);
    // The number of bytes copied from each row handed over. It is taken from the expected text,
    // since a row's length in bytes depends on the depth as well as on the width: 6 digits mean 3
    // bytes.
    loader.rowBytes = (int32_t)c.rows[0].size() / 2;
    // An odd buffer size of 5 puts cuts between the two digits of a byte as well as between bytes.
    ASSERT_EQ(loader.load(name_, 5), RC_OK);
    EXPECT_EQ(loader.rows, rowsOfHex(c.rows));

    const Bitmap &b = target.bitmap;
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.bitsPerPixel, c.bitsPerPixel);
    // Where the depth has no palette, the count the host came with must survive the load.
    EXPECT_EQ(b.paletteCount, c.paletteSize ? c.paletteSize : c.paletteCountBefore);
    for (int i = 0; i < 256; ++i) {
        if (i < c.paletteSize) {
            uint8_t grey = (uint8_t)(i * c.greyStep);
            EXPECT_EQ(b.palette[i].rgbRed, grey) << i;
            EXPECT_EQ(b.palette[i].rgbGreen, grey) << i;
            EXPECT_EQ(b.palette[i].rgbBlue, grey) << i;
        } else {
            EXPECT_EQ(b.palette[i].rgbRed, 0x33) << "entry " << i << " is not the loader's";
            EXPECT_EQ(b.palette[i].rgbBlue, 0x11) << i;
        }
        EXPECT_EQ(b.palette[i].rgbReserved, 0x77) << i;
    }
    EXPECT_EQ(bitmapCalls().paletteChangedCount, c.paletteChangedCalls);
}

// A case for each depth the loader reads; the 24-bit one again with a host
// palette already counted, which the loader must tell the kernel about.
std::vector<DepthCase> depthCases() {
    std::vector<DepthCase> cases;
    for (const vxtest::DepthFixture &f : vxtest::depthFixtures()) {
        // With a palette count of 0 on entry, a notice is expected just where the depth writes a
        // palette; otherwise nothing about the palette has changed.
        cases.push_back({f.name.c_str(), f.file.c_str(), f.width, f.height, f.bitsPerPixel, f.rows,
                         f.paletteSize, f.greyStep, 0, f.paletteSize > 0 ? 1 : 0});
        if (f.bitsPerPixel == 24)
            cases.push_back({"ColorImage24HostPaletteIsTold", f.file.c_str(), f.width, f.height,
                             f.bitsPerPixel, f.rows, 0, 0, 5, 1});
    }
    return cases;
}

// The cases are built while GoogleTest registers its tests, before any SetUp has run.
INSTANTIATE_TEST_SUITE_P(Fixtures, Depths, ::testing::ValuesIn(depthCases()), vxtest::CaseName());

// The fixtures' table and the loader's table of depths name the same depths,
// so that a depth the loader gains cannot go untested.
TEST(DepthTable, EveryDepthTheLoaderReadsHasAFixtureAndNoOther) {
    std::vector<int32_t> loaded, fixtures;
    for (int32_t i = 0; i < LOADABLE_DEPTH_COUNT; ++i)
        loaded.push_back(LOADABLE_DEPTHS[i].bitsPerPixel);
    for (const vxtest::DepthFixture &f : vxtest::depthFixtures())
        fixtures.push_back(f.bitsPerPixel);
    // Comparing the vectors whole checks order and number too, so two fixtures for one depth or a
    // table out of order fail as a missing depth does.
    EXPECT_EQ(fixtures, loaded) << "tests/fixtures/loadable_depths.txt, in increasing order";
}

class RefusedDepth : public LoaderTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RefusedDepth, AnswersBadFormatWithTheBitmapUntouched) {
    putFixture(GetParam());
    HostPicture target;
    markBitmap(&target.bitmap);
    LoadHost loader(target);
    // Copied after the marks are set and the host is built, so that the comparison covers the load
    // and nothing before it.
    Bitmap before = target.bitmap;
    EXPECT_EQ(loader.load(name_), RC_BAD_FORMAT);
    EXPECT_TRUE(sameRecord(target.bitmap, before));
    EXPECT_TRUE(loader.rows.empty());
    EXPECT_EQ(bitmapCalls().initCount, 0);
}

// Depths no picture has (samples of 1, 2, 4, 8, 12 or 16 bits, times 1, 3
// or 4 components), one below a byte and one above: no depth the loader
// gains can make them loadable or rename them; and a colour statement whose
// samples are not 8 bits.
INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedDepth,
                         ::testing::Values("bits5_refused.eps", "bits10_refused.eps",
                                           "colorimage3_bits4_refused.eps"));

// "false 3 colorimage" with 4 bits a sample is described as its statement
// gives it, 4 bits a pixel, and refused by the loader (above) rather than
// read as 4-bit grey; the same statement with 8 bits loads as 24-bit colour
// (the depth fixtures).
TEST_F(LoaderTest, ColourOfFourBitSamplesIsDescribedByItsBitsPerSample) {
    putFixture("colorimage3_bits4_refused.eps");
    ImageInfo info = {};
    EXPECT_EQ(vxtest::describeFile(name_, &info), RC_OK);
    EXPECT_EQ(info.format, FORMAT_EPS_RASTER);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bitsPerPixel, 4);
    // Agrees with rows padded to 4 bytes: 2 pixels of 4 bits fill one byte, padded to 4, times 2
    // rows.
    EXPECT_EQ(info.imageSize, 8);
}

// ---- the sample text -------------------------------------------------------

// The value of a digit byte as readhexstring reads it, written out
// separately; -1 for a byte that is skipped.
int digitValue(uint8_t byte) {
    // Two runs of 16, so the position modulo 16 is the value in either case: 'a' stands at 26 and
    // gives 10, 'A' at 10 gives 10 too.
    static const char digits[] = "0123456789ABCDEF0123456789abcdef";
    // strchr also finds the terminating zero of its string; without the test, byte 0 would land at
    // position 32 and count as the digit 0.
    const char *at = byte ? strchr(digits, byte) : nullptr;
    return at ? (int)((at - digits) % 16) : -1;
}

// A digit is written with a 0 on either side, so 'c' gives "c00c" and the bytes C0 and 0C. A byte
// that is no digit goes between 1 and 2 and must leave 12. One wrong decision shifts the pairing
// of what follows, and the row no longer matches.
TEST_F(LoaderTest, EveryByteValueDecodesAsHighAndAsLowDigitOrIsSkipped) {
    std::string samples;
    Bytes expected;
    for (int b = 0; b < 256; ++b) {
        const int v = digitValue((uint8_t)b);
        if (v < 0) {  // skipped, even between the two digits of a byte
            samples += '1';
            samples += (char)b;
            samples += '2';
            expected.push_back(0x12);
            continue;
        }
        samples += (char)b;
        samples += '0';
        expected.push_back((uint8_t)(v << 4));
        samples += '0';
        samples += (char)b;
        expected.push_back((uint8_t)v);
    }
    // The 22 digit bytes (0-9, A-F, a-f) give two samples each and the other 234 give one, so the
    // single row is 44 + 234 = 278 samples wide.
    int32_t width = (int32_t)expected.size();
    putText(vxtest::psWithImage(vxtest::imageStatement(width, 1, 8), samples));
    HostPicture target;
    LoadHost loader(target);
    ASSERT_EQ(loader.load(name_, 64), RC_OK);
    ASSERT_EQ(loader.rows.size(), 1u);
    EXPECT_EQ(loader.rows[0], expected);
}

struct TextCase {
    const char *name;
    // A std::string because the samples may hold zero bytes; such cases pass the length
    // explicitly, since building one from the literal alone would stop at the first zero.
    std::string samples;
    int32_t width, height;
    std::vector<std::string> rows;
};
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class SampleText : public LoaderTest, public ::testing::WithParamInterface<TextCase> {};

// Rows end by the count of digits, not by line ends: at width 3, "0102", "03" and "04 0506" make
// the rows 010203 and 040506. Each text is loaded again with other buffer sizes, since a digit
// waiting for its partner has to survive the next read.
TEST_P(SampleText, DecodesByTheDigitRules) {
    const TextCase &c = GetParam();
    putText(vxtest::psWithImage(vxtest::imageStatement(c.width, c.height, 8), c.samples));
    // Sizes 1 to 13 shift the cuts through the short texts byte by byte; 64 takes far more of the
    // text in one read.
    for (uint32_t chunk : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 64u}) {
        HostPicture target;
        LoadHost loader(target);
        ASSERT_EQ(loader.load(name_, chunk), RC_OK) << "chunk " << chunk;
        EXPECT_EQ(loader.rows, rowsOfHex(c.rows)) << "chunk " << chunk;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, SampleText,
    ::testing::ValuesIn(std::vector<TextCase>{
        {"LineEndInsideAByte", "F\r\nF", 1, 1, {"FF"}},
        {"LineFeedAndBlanksInsideBytes", "1\n2 3\r\n\r\n4  5   6", 3, 1, {"123456"}},
        {"RowSpansLinesAndLineHoldsRows", "0102\r\n03\r\n04 0506\r\n0708090A0B0C\r\n", 3, 4,
         {"010203", "040506", "070809", "0A0B0C"}},
        {"LowerCaseDigitsHaveTheirUsualValues", "0aa01fAacdEf", 6, 1, {"0AA01FAACDEF"}},
        {"LowerCaseHighDigit", "f0", 1, 1, {"F0"}},
        {"TabIsSkipped", "\t0\tf\t", 1, 1, {"0F"}},
        {"FormFeedAndPunctuationAreSkipped", "1\f2%3g4/5]6\f", 3, 1, {"123456"}},
        {"HighBytesAreSkipped", "\x80" "1\xff" "2\x80\xa0" "c\x7f" "D", 2, 1, {"12CD"}},
        {"NulIsSkipped", std::string("a\0\0" "5\0", 5), 1, 1, {"A5"}},
        {"EverySkippedKindInsideAndBetweenPairsAcrossRows",
         std::string("\x01" "0\t1\f" "a\0" "B\x80\x7f" "c" "\xfe" "D\r\n" "e\x1b" "F~" "9z8\xc1"
                     "7 0\0", 27),
         3, 2, {"01ABCD", "EF9870"}},
        {"TrailerAfterLastRowIsNotRead", "ABCD\r\n%%Trailer\r\nshowpage\r\nZZZZ", 2, 1, {"ABCD"}},
        {"TextRightAfterStatementWithoutLineEnd", "  \r\n\r\n  99", 1, 1, {"99"}},
    }),
    vxtest::CaseName());
// clang-format on

TEST_F(LoaderTest, ChunkSizesGiveIdenticalRows) {
    std::vector<Bytes> rows = patternRows(61, 6);
    saveRows(rows);
    // A row of 61 bytes is 122 digits, so 121, 122 and 123 make the buffer one byte shorter than a
    // row's digits, equal to them and one longer.
    for (uint32_t chunk : {1u, 2u, 3u, 7u, 64u, 121u, 122u, 123u, 4096u}) {
        HostPicture target;
        LoadHost loader(target);
        ASSERT_EQ(loader.load(name_, chunk), RC_OK) << "chunk " << chunk;
        EXPECT_EQ(loader.rows, rows) << "chunk " << chunk;
    }
}

// ---- the bitmap --------------------------------------------------------------

struct OrderModeCase {
    int32_t before, after;
};

class OrderMode : public LoaderTest, public ::testing::WithParamInterface<OrderModeCase> {};

// orderMode is the host's to set, but the loader keeps just the values 0 and 1: 5, 2 and -1 all
// end as 0.
TEST_P(OrderMode, ZeroAndOneStayOtherValuesBecomeZero) {
    saveRows(patternRows(2, 2));
    HostPicture target;
    target.bitmap.orderMode = GetParam().before;
    LoadHost loader(target);
    ASSERT_EQ(loader.load(name_), RC_OK);
    EXPECT_EQ(target.bitmap.orderMode, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Values, OrderMode,
                         ::testing::ValuesIn(std::vector<OrderModeCase>{
                             {0, 0}, {1, 1}, {5, 0}, {-1, 0}, {2, 0}}));

// The file is 8 bits deep and the bitmap says 24 on entry, so the two depths can be told apart
// afterwards. The loader must read the old depth before it writes the file's.
TEST_F(LoaderTest, BitCountTakesTheDepthTheBitmapHadOnEntry) {
    saveRows(patternRows(3, 2));
    HostPicture target;
    target.bitmap.bitsPerPixel = 24;
    LoadHost loader(target);
    // A row of the file is 3 bytes, so that many are taken, whatever the 24 bits on entry would
    // suggest.
    loader.rowBytes = 3;
    ASSERT_EQ(loader.load(name_), RC_OK);
    EXPECT_EQ(target.bitmap.infoHeader.biBitCount, 24);
    EXPECT_EQ(target.bitmap.bitsPerPixel, 8) << "the geometry is the file's";
}

TEST_F(LoaderTest, HostGeometryKeptWhenFlagBitZeroIsSetAndRowBufferFollowsTheWiderPicture) {
    std::vector<Bytes> rows = patternRows(2, 3);
    saveRows(rows);
    // Larger than the 2 x 3 file in both directions, so a size taken from the wrong side shows.
    HostPicture target(7, 5, 8);
    target.bitmap.flags = 0x1;
    LoadHost loader(target);
    // The rows still have the file's width, though the bitmap stays 7 wide.
    loader.rowBytes = 2;
    loader.touchBytes = 44;  // 4 x 7 + 16: the sanitizer build sees a smaller row buffer
    ASSERT_EQ(loader.load(name_), RC_OK);
    // Sized by the file's width of 2 the block would be 4 x 2 + 16 = 24 bytes, too small for a
    // host that reads rows by its own width of 7. Read this before anything else allocates.
    EXPECT_EQ(kctlLastAllocSize(), 44u) << "the row buffer is the loader's last block";
    EXPECT_EQ(loader.rows, rows);
    EXPECT_EQ(bitmapCalls().initCount, 0);
    EXPECT_EQ(target.bitmap.width, 7);
    EXPECT_EQ(target.bitmap.height, 5);
    // The host's bit 0 stays, and the loader adds 0x800.
    EXPECT_EQ(target.bitmap.flags, 0x801u);
}

// A host that reads each row in whole words, padded to 4 bytes, and a
// little beyond, finds 0 past the file's bytes, whatever the kernel's new
// blocks held.
TEST_F(LoaderTest, RowReadInWholeWordsFindsZeroPastTheFilesBytes) {
    std::vector<Bytes> rows = patternRows(5, 3);
    saveRows(rows);
    // New blocks filled with zeros would hide a row buffer that was not cleared; the fill of 0xA5
    // brings it to light.
    for (int32_t fill : {0x00, 0xA5}) {
        SCOPED_TRACE(fill);
        HostPicture target;
        LoadHost loader(target);
        // These 24 bytes stay inside the row buffer, which for this width is 4 x 5 + 16 = 36
        // bytes.
        loader.rowBytes = 8 + 16;  // 5 bytes padded to 8, and 16 more
        // Switched on after the picture and host are built and off again straight after the load,
        // so that it covers the loader's own blocks.
        kctlFillNewBlocks(fill);
        ASSERT_EQ(loader.load(name_), RC_OK);
        kctlFillNewBlocks(-1);
        ASSERT_EQ(loader.rows.size(), rows.size());
        for (size_t y = 0; y < rows.size(); ++y) {
            Bytes expected = rows[y];
            // Adds 19 zeros behind the 5 bytes of the row.
            expected.resize(8 + 16, 0);
            EXPECT_EQ(loader.rows[y], expected) << "row " << y;
        }
    }
}

TEST_F(LoaderTest, SizesComeFromTheFileNotFromGetInfo) {
    std::vector<Bytes> rows = patternRows(5, 4);
    saveRows(rows);
    HostPicture target;
    LoadHost loader(target);
    loader.usePresetInfo = true;
    loader.presetInfo.format = FORMAT_EPS_RASTER;
    // Contradicts the file, which is 5 x 4 with 8 bits. The format alone may come from this
    // answer, to choose the loader; a loader that trusted the sizes would give two rows instead of
    // four.
    loader.presetInfo.width = 9;
    loader.presetInfo.height = 2;
    loader.presetInfo.bitsPerPixel = 1;
    ASSERT_EQ(loader.load(name_), RC_OK);
    EXPECT_EQ(loader.rows, rows);
    EXPECT_EQ(bitmapCalls().initWidth, 5);
    EXPECT_EQ(bitmapCalls().initHeight, 4);
}

// ---- the row sink ------------------------------------------------------------

struct SinkCase {
    const char *name;
    // failAt counts rows from 0. value is both what the sink answers for that row and what the
    // load must return unchanged.
    int32_t failAt, value;
};
void PrintTo(const SinkCase &c, std::ostream *os) { *os << c.name; }

class SinkStops : public LoaderTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SinkStops, TheLoadEndsWithTheSinksAnswer) {
    std::vector<Bytes> rows = patternRows(70, 5);
    saveRows(rows);
    HostPicture target;
    LoadHost loader(target);
    loader.failRowAt = GetParam().failAt;
    loader.rowFailure = GetParam().value;
    EXPECT_EQ(loader.load(name_, 16), GetParam().value);
    // The refused row has been handed over as well: failing at row 2 makes three calls.
    EXPECT_EQ((int32_t)loader.sinkCalls.size(), GetParam().failAt + 1)
        << "no row after the one refused";
    EXPECT_EQ(loader.rows, std::vector<Bytes>(rows.begin(), rows.begin() + GetParam().failAt + 1));
}

INSTANTIATE_TEST_SUITE_P(Answers, SinkStops,
                         ::testing::ValuesIn(std::vector<SinkCase>{
                             {"ZeroOnFirstRow", 0, 0},
                             {"NegativeOnThirdRow", 2, -77},
                             {"TwoIsNotSuccess", 1, 2},
                         }),
                         vxtest::CaseName());

// ---- refusals before the bitmap is touched -----------------------------------

struct RefusalCase {
    const char *name;
    std::string text;  // the file; empty: the test's round-trip file
    // Runs last before the load, so it can override the preset answer, arm a failure or change the
    // bitmap.
    std::function<void(LoadHost &, HostPicture &)> arrange;
    int32_t result;
    bool opensFile;  // the loader got as far as opening the file
};
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class Refusals : public LoaderTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, LeaveTheBitmapUntouched) {
    const RefusalCase &c = GetParam();
    if (c.text.empty())
        saveRows(patternRows(4, 2));
    else
        putText(c.text);
    HostPicture target;
    markBitmap(&target.bitmap);
    LoadHost loader(target);
    loader.usePresetInfo = true;
    loader.presetInfo.format = FORMAT_EPS_RASTER;
    c.arrange(loader, target);
    // Taken after arrange, which may itself change the bitmap; what is compared is the effect of
    // the load.
    Bitmap before = target.bitmap;
    // Counted after the saving and arranging, which use kernel services themselves. The preset
    // answer spares getInfo a look at the file, so a higher count afterwards would come from the
    // loader.
    int64_t callsBefore = kctlCallCount();
    EXPECT_EQ(loader.load(name_), c.result);
    EXPECT_TRUE(sameRecord(target.bitmap, before));
    EXPECT_TRUE(loader.sinkCalls.empty());
    if (!c.opensFile) {
        EXPECT_EQ(kctlCallCount(), callsBefore) << "no kernel service is called";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"GetInfoFails", "",
         [](LoadHost &l, HostPicture &) { l.presetResult = 0; }, RC_BAD_FORMAT, false},
        {"GetInfoAnswers2", "",
         [](LoadHost &l, HostPicture &) { l.presetResult = 2; }, RC_BAD_FORMAT, false},
        {"UnknownFormat", "",
         [](LoadHost &l, HostPicture &) { l.presetInfo.format = 17; }, RC_BAD_FORMAT, false},
        {"OpenFails", "",
         [](LoadHost &, HostPicture &) { kctlFailOpen(1); }, RC_OPEN_FAILED, true},
        {"NoImageStatement", vxtest::readFile(vxtest::fixturePath("raster/no_image_statement.eps")),
         [](LoadHost &, HostPicture &) {}, RC_BAD_FORMAT, true},
        {"NotPostScript", std::string(64, 'x'),
         [](LoadHost &, HostPicture &) {}, RC_BAD_FORMAT, true},
        {"WidthPastRowBufferLimit",
         vxtest::psWithImage(vxtest::imageStatement(536870908, 1, 8), "00"),
         [](LoadHost &, HostPicture &) {}, RC_BAD_FORMAT, true},
        {"WidestWidth", vxtest::psWithImage(vxtest::imageStatement(2147483647, 1, 1), "00"),
         [](LoadHost &, HostPicture &) {}, RC_BAD_FORMAT, true},
        {"HostWidthPastRowBufferLimit", "",
         [](LoadHost &, HostPicture &t) {
             // Bit 0 makes the loader keep the host's width, which then sizes the row buffer: 4 x
             // 536870908 + 16 = 2147483648, one more than an int32_t holds. The file itself is
             // small and valid, so the refusal is due to this width.
             t.bitmap.flags |= 1;
             t.bitmap.width = 536870908;
         },
         RC_BAD_FORMAT, true},
    }),
    vxtest::CaseName());
// clang-format on

TEST_F(LoaderTest, ReadBufferSizeZeroOpensNothing) {
    saveRows(patternRows(4, 2));
    HostPicture target;
    LoadHost loader(target);
    LoadRequest &request = loader.makeRequest(name_, 0);
    // Compared with the count after the call, so that a handle left open would show.
    int32_t opened = kctlOpenHandles();
    EXPECT_EQ(fltLoad(&request), RC_BAD_FORMAT);
    EXPECT_EQ(kctlOpenHandles(), opened);
    EXPECT_EQ(bitmapCalls().initCount, 0);
}

// The format code picks the loader: a plain EPS file loads under 16, and
// under 63 goes to the TIFF branch, which finds no TIFF section in it.
TEST_F(LoaderTest, FormatCodeChoosesTheLoader) {
    std::vector<Bytes> rows = patternRows(3, 2);
    saveRows(rows);
    // The file and the request are the same both times; the preset format is the one difference,
    // so it alone accounts for the two results.
    for (int32_t format : {FORMAT_EPS_RASTER, FORMAT_EPS_TIFF_PREVIEW}) {
        HostPicture target;
        LoadHost loader(target);
        loader.usePresetInfo = true;
        loader.presetInfo.format = format;
        int32_t result = loader.load(name_);
        EXPECT_EQ(loader.getInfoCalls, 1);
        if (format == FORMAT_EPS_RASTER) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_EQ(loader.rows, rows);
        } else {
            // Asks for failure without fixing the code; what matters here is that no row arrives.
            EXPECT_NE(result, RC_OK);
            EXPECT_TRUE(loader.rows.empty());
        }
    }
}

// Every allocation failing in turn and every cut of the file are swept over
// the raster inputs, with the loader's own checks, in
// tests/sweeps/allocation_sweep_test.cpp and truncation_sweep_test.cpp.

TEST_F(LoaderTest, SampleTextOfBlanksOnlyEndsTheLoad) {
    // The first row is complete and the second has no digit at all. 5000 blanks fill over 78
    // buffers of 64 bytes, so the loader meets whole reads without a digit and must go on until
    // the file ends.
    putText(vxtest::psWithImage(vxtest::imageStatement(3, 2, 8),
                                "010203\r\n" + std::string(5000, ' ') + "\r\n\r\n"));
    HostPicture target;
    LoadHost loader(target);
    EXPECT_EQ(loader.load(name_, 64), RC_SHORT_READ);
    // A row already handed over stays with the host although the load fails later.
    EXPECT_EQ(loader.rows, rowsOfHex({"010203"}));
}

TEST_F(LoaderTest, FileEndingRightAfterTheLastDigitIsComplete) {
    // With chunks of 5 and 10 the text ends exactly at a chunk's end, so the
    // read behind the last digit gives nothing.
    putText(vxtest::psWithImage(vxtest::imageStatement(2, 2, 8), "0102\r\n0304"));
    // The sample text is 10 bytes long; 11 is the counterpart, where the last read comes back
    // short.
    for (uint32_t chunk : {5u, 10u, 11u}) {
        HostPicture target;
        LoadHost loader(target);
        EXPECT_EQ(loader.load(name_, chunk), RC_OK) << "chunk " << chunk;
        EXPECT_EQ(loader.rows, rowsOfHex({"0102", "0304"})) << "chunk " << chunk;
    }
}

}  // namespace

namespace {

// What the loader gives back, and in which order, read from the kernel's
// release log: the buffers before the handle once the rows began, and the
// handle before the read buffer when the decoded-row buffer could not be
// had.
struct ReleaseCase {
    const char *name;
    bool refuseRowBuffer;
    int32_t result;
    // Compared with the tail of the log, so releases recorded earlier do not matter.
    std::vector<int32_t> lastKinds;   // the loader's own releases, in order
    // Runs parallel to lastKinds and must be as long; the 0 for a close just keeps the positions
    // aligned.
    std::vector<uint32_t> lastSizes;  // the blocks among them (0 for a close)
};

class LoaderReleases : public LoaderTest, public ::testing::WithParamInterface<ReleaseCase> {};

// Works in two passes over the same file. The first load succeeds and shows how many allocations
// one takes; the second is recorded and, if the case asks, has the last of them refused. Both
// loads need the same buffer size and preset, or the number found would point at another block.
TEST_P(LoaderReleases, InTheirOrder) {
    const ReleaseCase &c = GetParam();
    putText("%!PS-Adobe-3.0 EPSF-3.0\r\n"
            "3 2 8 [3 0 0 -2 0 2] {currentfile picstr readhexstring pop} image\r\n"
            "001020\r\nA0B0FF\r\n");
    HostPicture probeTarget;
    LoadHost probe(probeTarget);
    probe.usePresetInfo = true;
    probe.presetInfo.format = FORMAT_EPS_RASTER;
    // Taken after the probe's own objects are built, so the difference counts the load: from 10 to
    // 12 it would be 2, the second allocation after arming.
    const int32_t before = kctlAllocationCount();
    ASSERT_EQ(probe.load(name_, 64), RC_OK);
    // The decoded-row buffer is the loader's last block.
    const int32_t rowBuffer = kctlAllocationCount() - before;

    HostPicture target;
    LoadHost loader(target);
    loader.usePresetInfo = true;  // getInfo opens nothing: every close is the loader's
    loader.presetInfo.format = FORMAT_EPS_RASTER;
    // Starts after the probe, whose releases would otherwise be in the log too.
    kctlRecordReleases(1);
    if (c.refuseRowBuffer)
        kctlFailAllocation(rowBuffer);
    EXPECT_EQ(loader.load(name_, 64), c.result);
    // Disarmed at once, so that a refusal still pending cannot hit anything the checks allocate.
    kctlFailAllocation(0);
    std::vector<KctlRelease> log(16);
    const int32_t n = kctlReleases(log.data(), (int32_t)log.size());
    kctlRecordReleases(0);
    // Also protects the subtraction below, which is unsigned and would wrap if the log were
    // shorter than the expected tail.
    ASSERT_GE(n, (int32_t)c.lastKinds.size());
    log.resize((size_t)n);
    // With 5 releases logged and 3 expected, comparison starts at entry 2.
    const size_t from = log.size() - c.lastKinds.size();
    for (size_t i = 0; i < c.lastKinds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[from + i].kind, c.lastKinds[i]);
        if (c.lastKinds[i] == KCTL_RELEASE_FREE) {
            EXPECT_EQ(log[from + i].size, c.lastSizes[i]);
        }
    }
}

const int32_t kFree = KCTL_RELEASE_FREE, kClose = KCTL_RELEASE_CLOSE;

INSTANTIATE_TEST_SUITE_P(Cases, LoaderReleases,
                         ::testing::ValuesIn(std::vector<ReleaseCase>{
                             // The read buffer (64 bytes), the row buffer (4 x 3 + 16), the handle.
                             {"Loaded", false, RC_OK, {kFree, kFree, kClose}, {64, 28, 0}},
                             {"RowBufferRefused", true, RC_OUT_OF_MEMORY, {kClose, kFree}, {0, 64}},
                         }),
                         vxtest::CaseName());

}  // namespace
