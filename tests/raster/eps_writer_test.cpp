// fltSave through the entry point, with the in-process host's conversion
// routines and the stand-in kernel's memory files.
#include <climits>
#include <functional>

#include "case_name.h"
#include "kernel_control.h"
#include "test_host.h"
#include "test_support.h"

namespace {

using vxtest::Bytes;
using vxtest::ConversionCall;
using vxtest::HostPicture;
using vxtest::SaveHost;

// The lines of the file the writer must give for a converted picture of
// W x H, page size PW x PH and these rows in file order, line ends included.
// An independent oracle: the layout is written out again here, apart from
// the writer's code, on purpose.
std::vector<std::string> expectedLines(uint32_t w, uint32_t h, int64_t pw, int64_t ph,
                                       const std::vector<Bytes> &rows) {
    const std::string W = std::to_string(w), H = std::to_string(h);
    std::vector<std::string> lines = {
        "%!PS-Adobe-3.0 EPSF-3.0",
        "%%TemplateBox:0 0 " + W + " " + H,
        "%%BoundingBox: 0 0 " + std::to_string(pw) + " " + std::to_string(ph),
        "%%PageOrigin:0 0",
        "/width " + W + " def",
        "/height " + H + " def",
        "/pixwidth " + std::to_string((uint32_t)pw) + " def",
        "/pixheight " + std::to_string((uint32_t)ph) + " def",
        "/picstr width string def",
        "/dopic {",
        "gsave",
        "width height 8",
        "[width 0 0 height neg 0 height]",
        "{currentfile picstr readhexstring pop}",
        "image",
        "grestore",
        "} def",
        "pixwidth pixheight scale",
        "dopic",
    };
    // Two hex digits per sample and 120 digits to a line, so one full line holds 60 samples. A row
    // of 61 samples has 122 digits and becomes a line of 120 and a line of 2.
    for (const Bytes &row : rows) {
        std::string digits = vxtest::hexOf(row);
        size_t at = 0;
        // at never passes digits.size(), because it advances only while at least 120 digits
        // remain, so the unsigned subtraction cannot wrap.
        for (; digits.size() - at >= 120; at += 120)
            lines.push_back(digits.substr(at, 120));
        // Pushed even when nothing is left: 60 samples fill one line exactly and the row still
        // ends with an empty one. A row of no samples gives just that empty line.
        lines.push_back(digits.substr(at));
    }
    lines.push_back("%%Trailer");
    lines.push_back("showpage");
    // Line ends are added last, so the 120 above counts digits alone and each entry is one
    // complete line of the file, which lets the short-write cases cut an entry anywhere.
    for (std::string &line : lines)
        line += "\r\n";
    return lines;
}

// With count, gives the start of the file: 19 lines are the whole header, and 21 lines of the
// 61-wide failure picture add its first row. A count past the end just gives everything.
std::string joined(const std::vector<std::string> &lines, size_t count = SIZE_MAX) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < count; ++i)
        out += lines[i];
    return out;
}

// Asks for neither content nor size, only whether the name is known, so an empty file still
// differs from one that was never created.
bool memFileExists(const std::string &name) {
    return kctlMemFileGet(name.c_str(), nullptr, nullptr) == 1;
}

// The sum is cut to its low 8 bits: x = 8 with seed 1 gives 296 + 101 + 1 = 398, stored as 142.
// Neighbouring samples and rows differ, so a shifted column or a swapped row shows up in the
// comparison.
Bytes patternRow(int32_t width, int32_t seed) {
    Bytes row(width);
    for (int32_t x = 0; x < width; ++x)
        row[x] = (uint8_t)(x * 37 + seed * 101 + (x >> 3));
    return row;
}

// Rows are in picture order, top first, with the row number as seed. This is also the order in
// which the file must hold them, whatever the storage order.
std::vector<Bytes> patternRows(int32_t width, int32_t height) {
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y)
        rows.push_back(patternRow(width, y));
    return rows;
}

// Gives each test a clean kernel and its own memory file name. Cases arm kernel faults in the test
// body, after SetUp, because the reset there comes first.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        kctlReset();
        name_ = vxtest::memFileOfTest("writer");
        kctlMemFileRemove(name_.c_str());
    }
    void TearDown() override {
        // Compared before the file is removed and the kernel reset, so the ledger sees the state
        // the save itself left behind.
        ledger_.expectSame("after the save");
        kctlMemFileRemove(name_.c_str());
        kctlReset();
    }
    std::string name_;
    vxtest::KernelLedger ledger_;
};

// ---- the file, to the byte ----------------------------------------------

// The example file, one golden for the writer's test and the host's
// (tests/fixtures/host/ramp4x2.eps, saved from ramp4x2.pgm).
std::string fourByTwoFile() { return vxtest::readFile(vxtest::fixturePath("host/ramp4x2.eps")); }

// rowsAsked lists the storage rows in the order convertRow must be asked for them. For a bottom-up
// picture of two rows that is 1, 0, while the file stays the same.
struct OrderCase {
    const char *name;
    int32_t rowOrder;
    std::vector<int32_t> rowsAsked;
};
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

// Combining the fixture with WithParamInterface keeps SetUp and TearDown around each parameter's
// run. The other tables of this file are built the same way.
class FourByTwo : public WriterTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(FourByTwo, GivesTheExampleFileToTheByte) {
    // The rows are given top first in each case and the second argument decides how they are
    // stored, so one golden file serves all three row orders.
    HostPicture picture = HostPicture::grey({{0x00, 0x10, 0x20, 0xFF}, {0x80, 0x81, 0x82, 0x83}},
                                            GetParam().rowOrder);
    SaveHost host(picture);
    ASSERT_EQ(host.save(name_), RC_OK);
    std::string file = vxtest::memFile(name_);
    // 338 characters of text in 23 lines, plus 2 bytes of line end for each: 338 + 46 = 384. A
    // lost carriage return already shows in the size.
    EXPECT_EQ(file.size(), 384u);
    EXPECT_EQ(file, fourByTwoFile());
    EXPECT_EQ(host.convertedRows(), GetParam().rowsAsked);
}

INSTANTIATE_TEST_SUITE_P(RowOrders, FourByTwo,
                         ::testing::ValuesIn(std::vector<OrderCase>{
                             {"TopRowFirst", 0, {0, 1}},
                             {"BottomRowFirst", 2, {1, 0}},
                             {"OtherValueIsTopFirst", 1, {0, 1}},
                         }),
                         vxtest::CaseName());

TEST_F(WriterTest, ConversionRoutinesGetTheirArgumentsAndFlagsKeep0x800) {
    HostPicture picture = HostPicture::grey(patternRows(3, 2));
    SaveHost host(picture);
    // A bit other than 0x800 is set beforehand, so the test can tell adding a flag from
    // overwriting the field: 0x40 must become 0x840.
    host.flags = 0x40;
    ASSERT_EQ(host.save(name_), RC_OK);
    const SaveRequest &request = host.request;
    EXPECT_EQ(request.flags, 0x40u | 0x800u);
    // Asserted rather than expected, because calls[0] to calls[3] are indexed below and must exist
    // in this order.
    ASSERT_EQ(host.callTrace(), "begin convert(0) convert(1) end");

    const ConversionCall &begin = host.calls[0];
    EXPECT_EQ(begin.bitmap, &picture.bitmap);
    EXPECT_EQ(begin.outBitsPerPixel, 8);
    // The routine must get the address of the request's own flags field, not of a copy; the value
    // recorded at the time of the call is checked separately on the next line.
    EXPECT_EQ(begin.flagsAddress, &host.request.flags);
    EXPECT_EQ(begin.flags, 0x840u) << "0x800 is set before the conversion begins";
    EXPECT_EQ(begin.one, 1);
    EXPECT_EQ(begin.optionA, host.optionA);
    EXPECT_EQ(begin.optionB, host.optionB);
    EXPECT_EQ(begin.openHandles, kctlOpenHandles()) << "no file before the conversion has begun";

    for (int i = 1; i <= 2; ++i) {
        const ConversionCall &convert = host.calls[i];
        EXPECT_EQ(convert.bitmap, &picture.bitmap);
        EXPECT_EQ(convert.converted, &host.converted);
        EXPECT_EQ(convert.rowBuffer, host.rowBuffer.data());
        EXPECT_EQ(convert.one, 1);
        EXPECT_EQ(convert.flags, 0x840u);
        EXPECT_EQ(convert.optionA, host.optionA);
        EXPECT_EQ(convert.optionB, host.optionB);
    }

    const ConversionCall &end = host.calls[3];
    EXPECT_EQ(end.bitmap, &picture.bitmap);
    // The same variables that were handed to beginConversion must come back by address, and the
    // values found through them must still be the ones stored there.
    EXPECT_EQ(end.convertedAddress, begin.convertedAddress);
    EXPECT_EQ(end.flagsAddress, &host.request.flags);
    EXPECT_EQ(end.rowBufferAddress, begin.rowBufferAddress);
    EXPECT_EQ(end.handleAddress, begin.handleAddress);
    EXPECT_EQ(end.converted, &host.converted) << "endConversion gets what beginConversion stored";
    EXPECT_EQ(end.rowBuffer, host.rowBuffer.data());
    EXPECT_EQ(end.handle, host.handleValue);
}

// ---- sizes ---------------------------------------------------------------

struct GeometryCase {
    // The converted size goes into the width and height lines, the page size is derived from the
    // bitmap: 5 x n / 4, cut toward zero. So 7 gives 35 / 4 = 8 and -5 gives -25 / 4 = -6.
    const char *name;
    int32_t width, height;                    // the request's bitmap
    int32_t convertedWidth, convertedHeight;  // -1: the bitmap's
    int64_t pixWidth, pixHeight;
};
void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.name; }

class Geometry : public WriterTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, HeaderCarriesConvertedSizeAndPageSizeOfTheBitmap) {
    const GeometryCase &c = GetParam();
    // A dimension above 1000 gets storage for one sample only, and the real number is written into
    // the bitmap afterwards. Otherwise the INT_MAX cases would need gigabytes. It works because
    // those cases convert no row or stop at the first.
    HostPicture picture(c.width > 1000 ? 1 : c.width, c.height > 1000 ? 1 : c.height);
    picture.bitmap.width = c.width;
    picture.bitmap.height = c.height;
    SaveHost host(picture);
    host.convertedWidth = c.convertedWidth;
    host.convertedHeight = c.convertedHeight;
    const bool hugeHeight = c.height > 1000;
    if (hugeHeight)
        host.failConvertAt = 0;  // stop at the first row: the header is what counts
    int32_t result = host.save(name_);
    // A row answer other than RC_OK is handed back as the save's result, so the forced stop shows
    // as 0.
    EXPECT_EQ(result, hugeHeight ? 0 : RC_OK);

    // Unsigned on purpose: a width of -5 is printed as 4294967291 in the header, while the page
    // size stays signed in the bounding box line.
    uint32_t w = (uint32_t)(c.convertedWidth >= 0 ? c.convertedWidth : c.width);
    uint32_t h = (uint32_t)(c.convertedHeight >= 0 ? c.convertedHeight : c.height);
    std::vector<Bytes> rows;
    // A negative height runs no pass. For a width of zero or below the row is empty; Bytes(w) with
    // the wrapped value would ask for about four billion samples.
    for (int32_t y = 0; y < (hugeHeight ? 0 : c.height); ++y)
        rows.push_back(host.converted.width > 0 ? Bytes(w) : Bytes());
    std::vector<std::string> lines = expectedLines(w, h, c.pixWidth, c.pixHeight, rows);
    std::string file = vxtest::memFile(name_);
    // The header is compared alone first because it is all that can be checked for the huge
    // height, where the save is stopped before a row is written.
    EXPECT_EQ(file.substr(0, joined(lines, 19).size()), joined(lines, 19));
    if (!hugeHeight) {
        // With a 100 x 50 bitmap converted to 80 x 40 the header says 40, yet 50 rows are
        // converted and written; with 3 x 2 converted to 70 x 5 it says 5 and only 2 follow.
        EXPECT_EQ((int32_t)host.convertedRows().size(), std::max(c.height, 0))
            << "the bitmap's height decides the rows";
        EXPECT_EQ(file, joined(lines));
    }
}

// For the 100 x 50 case the page is 500 / 4 = 125 by 250 / 4 = 62, taken from the bitmap and not
// from the 80 x 40 conversion. At width 1717987 the product with 1250 is 2147483750, just above
// INT_MAX, while 5 x n / 4 is 2147483.
INSTANTIATE_TEST_SUITE_P(Sizes, Geometry,
                         ::testing::ValuesIn(std::vector<GeometryCase>{
                             {"Example4x2", 4, 2, -1, -1, 5, 2},
                             {"SevenByNineRoundsDown", 7, 9, -1, -1, 8, 11},
                             {"FourByFour", 4, 4, -1, -1, 5, 5},
                             {"OneByOne", 1, 1, -1, -1, 1, 1},
                             {"Empty", 0, 0, -1, -1, 0, 0},
                             {"ConvertedSmallerThanBitmap", 100, 50, 80, 40, 125, 62},
                             {"ConvertedLargerThanBitmap", 3, 2, 70, 5, 3, 2},
                             // Past 1,717,986 pixels a 32-bit product of n x 1250 overflows; the
                             // page size stays exact.
                             {"WidthPast32BitProduct", 1717987, 0, 1, 0, 2147483, 0},
                             {"WidestBitmap", INT_MAX, 0, 2, 0, 2684354558LL, 0},
                             {"TallestBitmap", 3, INT_MAX, 3, 2, 3, 2684354558LL},
                             // The division truncates toward zero; line 3 signed, lines 7 and 8
                             // unsigned (-1 is 4294967295 there).
                             {"NegativeHeightWritesNoRows", 4, -3, -1, -1, 5, -3},
                             {"NegativeWidthGivesEmptyRows", -5, 2, -1, -1, -6, 2},
                             {"WidthMinusOne", -1, 1, -1, -1, -1, 1},
                         }),
                         vxtest::CaseName());

struct RowCase {
    const char *name;
    int32_t width, height, rowOrder;
};
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class RowLines : public WriterTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowLines, SplitsRowsIntoLinesOf120DigitsAndEndsEachRowWithItsOwnLine) {
    const RowCase &c = GetParam();
    std::vector<Bytes> rows = patternRows(c.width, c.height);
    HostPicture picture = HostPicture::grey(rows, c.rowOrder);
    SaveHost host(picture);
    ASSERT_EQ(host.save(name_), RC_OK);
    // 5LL makes the product 64-bit before the division, in line with the page size type that
    // expectedLines takes.
    int64_t pw = 5LL * c.width / 4, ph = 5LL * c.height / 4;
    // rows is still top first here, so the bottom-up cases pass only if the writer reverses the
    // storage order.
    EXPECT_EQ(vxtest::memFile(name_), joined(expectedLines(c.width, c.height, pw, ph, rows)));
}

// Widths lie around multiples of 60 samples: 59 gives one line of 118 digits, 60 a full line and
// an empty one, 120 two full lines and an empty one, and 130 two full lines and one of 20 digits.
INSTANTIATE_TEST_SUITE_P(Widths, RowLines,
                         ::testing::ValuesIn(std::vector<RowCase>{
                             {"Width1", 1, 3, 0},
                             {"Width59", 59, 2, 0},
                             {"Width60GivesAnEmptyLine", 60, 3, 0},
                             {"Width61GivesTwoDigitLine", 61, 2, 0},
                             {"Width120GivesTwoFullLinesAndAnEmptyOne", 120, 2, 0},
                             {"Width121", 121, 2, 0},
                             {"Width130BottomUp", 130, 5, 2},
                             {"Width61BottomUp", 61, 3, 2},
                         }),
                         vxtest::CaseName());

// Only the converted width is zero. The page still comes from the 5 x 3 bitmap, 25 / 4 = 6 by 15 /
// 4 = 3, and the three rows leave three bare line ends between header and trailer.
TEST_F(WriterTest, ConvertedWidthZeroGivesAnEmptyLinePerRow) {
    HostPicture picture = HostPicture::grey(patternRows(5, 3));
    SaveHost host(picture);
    host.convertedWidth = 0;
    ASSERT_EQ(host.save(name_), RC_OK);
    EXPECT_EQ(vxtest::memFile(name_),
              joined(expectedLines(0, 3, 6, 3, {Bytes(), Bytes(), Bytes()})));
}

TEST_F(WriterTest, HeightZeroWritesHeaderAndTrailerAndAnswersWhatBeginConversionGave) {
    HostPicture picture(7, 0);
    SaveHost host(picture);
    // Any positive answer lets the save go on, not just RC_OK. With no row to convert nothing
    // replaces it, so the 2 becomes the final result. Zero and negative answers are refusals, as
    // the failure table shows.
    host.beginResult = 2;
    EXPECT_EQ(host.save(name_), 2);
    EXPECT_EQ(host.callTrace(), "begin end");
    EXPECT_EQ(vxtest::memFile(name_), joined(expectedLines(7, 0, 8, 0, {})));
}

// No row is asked for, so a conversion without a row buffer serves as well.
TEST_F(WriterTest, HeightZeroNeedsNoRowBuffer) {
    HostPicture picture(7, 0);
    SaveHost host(picture);
    // With rows to convert, the same missing buffer ends in RC_OUT_OF_MEMORY before a file is
    // created; the check must therefore depend on the height.
    host.storeNoRowBuffer = true;
    host.beginResult = 3;
    EXPECT_EQ(host.save(name_), 3);
    EXPECT_EQ(host.callTrace(), "begin end");
    EXPECT_EQ(vxtest::memFile(name_), joined(expectedLines(7, 0, 8, 0, {})));
}

// ---- refusals and failures -------------------------------------------------

class DepthRefused : public WriterTest, public ::testing::WithParamInterface<int32_t> {};

// The depth has to be checked before anything else happens: the flags keep 0x40 without 0x800,
// beginConversion is not called, and so there is no endConversion to balance it.
TEST_P(DepthRefused, TouchesNothing) {
    HostPicture picture = HostPicture::grey(patternRows(4, 2));
    SaveHost host(picture);
    host.flags = 0x40;
    int64_t callsBefore = kctlCallCount();
    EXPECT_EQ(host.save(name_, GetParam()), RC_UNSUPPORTED_DEPTH);
    EXPECT_EQ(host.request.flags, 0x40u);
    EXPECT_TRUE(host.calls.empty()) << host.callTrace();
    EXPECT_EQ(kctlCallCount(), callsBefore) << "no kernel service is called";
    EXPECT_FALSE(memFileExists(name_));
}

// 8 is the depth the other tests save with. 0 and -8 are here so that neither an unset depth nor
// one with the wrong sign slips through.
INSTANTIATE_TEST_SUITE_P(Depths, DepthRefused, ::testing::Values(24, 1, 4, 16, 32, 0, -8));

// The file the failure cases start from: 61 x 2, so each row has a full line
// of 120 digits and a short last line.
std::vector<Bytes> failureRows() { return patternRows(61, 2); }
// 25 lines in all: 1 to 19 the header, 20 and 21 the first row, 22 and 23 the second, 24 and 25
// the trailer. The page is 305 / 4 = 76 by 10 / 4 = 2. The cases below count in these numbers.
std::vector<std::string> failureLines() { return expectedLines(61, 2, 76, 2, failureRows()); }

// A table of failure cases, each saving that picture through its own host.
template <typename Case>
class FailureTable : public WriterTest, public ::testing::WithParamInterface<Case> {
protected:
    // Must stay declared before host, which is constructed from it; members are initialised in the
    // order of their declaration.
    HostPicture picture_ = HostPicture::grey(failureRows());
    SaveHost host{picture_};
};

struct FailureCase {
    const char *name;
    // Runs in the test body just before the save. It may change the host or arm a kernel fault,
    // which is why some cases ignore their argument.
    std::function<void(SaveHost &)> arrange;
    int32_t result;
    std::string file;  // expected content; "-" for no file at all
    std::string trace;
    int32_t openAtEnd;    // files still open when endConversion runs
    int32_t blocksAtEnd;  // blocks still live when endConversion runs
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class Failures : public FailureTable<FailureCase> {};

TEST_P(Failures, AnswerLeaveTheFileAndReleaseInTheirOrder) {
    const FailureCase &c = GetParam();
    c.arrange(host);
    EXPECT_EQ(host.save(name_), c.result);
    EXPECT_EQ(host.callTrace(), c.trace);
    if (c.file == "-")
        EXPECT_FALSE(memFileExists(name_));
    else
        EXPECT_EQ(vxtest::memFile(name_), c.file);
    // back() on an empty list is undefined, so the test has to stop here if no call was recorded.
    // Every case in the table gets as far as beginConversion, hence endConversion must be the last
    // call.
    ASSERT_FALSE(host.calls.empty());
    const ConversionCall &end = host.calls.back();
    ASSERT_EQ(end.kind, ConversionCall::END);
    // The count taken now, after the save, is subtracted, so handles that were open for other
    // reasons cancel out and only those the save had yet to close remain.
    EXPECT_EQ(end.openHandles - kctlOpenHandles(), c.openAtEnd)
        << "open files when endConversion ran";
    // 1 after a failed row, where the line buffer outlives endConversion, and 0 on success, where
    // it is already freed by then. Changing the release order in the writer shows up here.
    EXPECT_EQ(end.liveBlocks - kctlLiveBlocks(), c.blocksAtEnd)
        << "live blocks when endConversion ran";
    EXPECT_EQ(host.count(ConversionCall::END), 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::ValuesIn(std::vector<FailureCase>{
        {"Success", [](SaveHost &) {},
         RC_OK, joined(failureLines()), "begin convert(0) convert(1) end", 0, 0},
        {"BeginConversionAnswers0", [](SaveHost &h) { h.beginResult = 0; },
         0, "-", "begin end", 0, 0},
        {"BeginConversionAnswersNegative", [](SaveHost &h) { h.beginResult = -3; },
         -3, "-", "begin end", 0, 0},
        {"BeginConversionStoresNoPicture", [](SaveHost &h) { h.storeNoConverted = true; },
         RC_OUT_OF_MEMORY, "-", "begin end", 0, 0},
        {"BeginConversionStoresNoRowBuffer", [](SaveHost &h) { h.storeNoRowBuffer = true; },
         RC_OUT_OF_MEMORY, "-", "begin end", 0, 0},
        {"CreateFails", [](SaveHost &) { kctlFailOpen(1); },
         RC_CREATE_FAILED, "-", "begin end", 0, 0},
        {"LineBufferAllocationFails", [](SaveHost &) { kctlFailAllocation(1); },
         RC_OUT_OF_MEMORY, failureLines()[0], "begin end", 0, 0},
        // The file is closed before endConversion, the line buffer freed after it.
        {"ConvertRowFailsOnSecondRow",
         [](SaveHost &h) {
             // Counted from 0, so this is the second row. The file keeps the header and both lines
             // of the first row, 19 + 2 = 21, and gets no trailer, unlike after a short write.
             h.failConvertAt = 1;
             h.convertFailure = -42;
         },
         -42, joined(failureLines(), 21), "begin convert(0) convert(1) end", 0, 1},
        {"ConvertRowAnswers0OnFirstRow",
         [](SaveHost &h) {
             // Zero is a failure although it is not negative, and the save answers 0 itself
             // instead of turning it into an error code.
             h.failConvertAt = 0;
             h.convertFailure = 0;
         },
         0, joined(failureLines(), 19), "begin convert(0) end", 0, 1},
        {"ConvertRowAnswers2IsAFailureToo",
         [](SaveHost &h) {
             // Stricter than for beginConversion, where 2 lets the save continue: a row counts as
             // converted only with RC_OK.
             h.failConvertAt = 0;
             h.convertFailure = 2;
         },
         2, joined(failureLines(), 19), "begin convert(0) end", 0, 1},
    }),
    vxtest::CaseName());
// clang-format on

// ---- short writes ----------------------------------------------------------

struct ShortWriteCase {
    const char *name;
    // Each line of the file is one krnWrite, so the number is also the line number in
    // failureLines().
    int32_t write;  // which krnWrite falls short, from 1
    int32_t keep;   // bytes it puts through; negative: it fails outright
    std::string trace;
};
void PrintTo(const ShortWriteCase &c, std::ostream *os) { *os << c.name; }

class ShortWrites : public FailureTable<ShortWriteCase> {};

// The first short write ends the body: nothing more of the header or the
// samples is written and no row is converted after it, but the trailer
// follows directly on what the short write put through.
TEST_P(ShortWrites, AnswerShortWriteAndStillEndTheFileWithTheTrailer) {
    const ShortWriteCase &c = GetParam();
    std::vector<std::string> lines = failureLines();
    // Index 23 of the 25 lines: the trailer and showpage are the last two.
    const size_t trailerAt = lines.size() - 2;
    const size_t shortLine = (size_t)c.write - 1;
    // Complete lines before the faulty write, then the part it put through. An outright failure
    // and a keep of 0 both add nothing.
    std::string expected =
        joined(lines, shortLine) + lines[shortLine].substr(0, c.keep > 0 ? c.keep : 0);
    // A fault in the header or samples resumes at the trailer: write 20 with 10 bytes kept gives
    // 19 lines, 10 digits, then the trailer. A fault in the trailer itself resumes one line later,
    // so that write 24 with 4 bytes kept gives %%Tr followed by showpage and not the trailer a
    // second time.
    for (size_t i = shortLine < trailerAt ? trailerAt : shortLine + 1; i < lines.size(); ++i)
        expected += lines[i];

    int32_t result;
    {
        // The inner block ends the fault's lifetime right after the save, before the file is read
        // back and compared.
        vxtest::WriteFault fault(c.write, c.keep);
        result = host.save(name_);
    }
    EXPECT_EQ(result, RC_SHORT_WRITE);
    EXPECT_EQ(vxtest::memFile(name_), expected);
    EXPECT_EQ(host.callTrace(), c.trace);
}

// The traces show that a row is converted before its first line is written: write 22 fails with
// convert(1) already made, while write 21, the end of the first row, stops before it.
INSTANTIATE_TEST_SUITE_P(EachKindOfLine, ShortWrites,
                         ::testing::ValuesIn(std::vector<ShortWriteCase>{
                             {"FirstLine", 1, 5, "begin end"},
                             {"FormattedHeaderLine", 2, 0, "begin end"},
                             {"PageSizeLine", 7, 9, "begin end"},
                             {"ProgramLineFails", 12, -1, "begin end"},
                             {"LastHeaderLine", 19, 2, "begin end"},
                             {"FullDigitLine", 20, 10, "begin convert(0) end"},
                             {"RowLastLine", 21, 1, "begin convert(0) end"},
                             {"SecondRowFullLineFails", 22, -1, "begin convert(0) convert(1) end"},
                             {"TrailerLine", 24, 4, "begin convert(0) convert(1) end"},
                             {"ShowpageLine", 25, 0, "begin convert(0) convert(1) end"},
                             {"ShowpageLineFails", 25, -1, "begin convert(0) convert(1) end"},
                         }),
                         vxtest::CaseName());

TEST_F(WriterTest, ShortWritesFromTheKernelBudgetStopTheConversion) {
    HostPicture picture = HostPicture::grey(patternRows(200, 50));
    SaveHost host(picture);
    kctlShortWritesAfter(600);
    EXPECT_EQ(host.save(name_), RC_SHORT_WRITE);
    kctlShortWritesAfter(-1);
    EXPECT_EQ(vxtest::memFile(name_).size(), 600u);
    // The header ends before byte 600 and the first row's lines run past it.
    EXPECT_EQ(host.convertedRows(), std::vector<int32_t>{0});
}

}  // namespace
