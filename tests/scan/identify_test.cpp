// fltInfo on small PostScript files: what it answers, what it writes into
// the host's record, where it leaves the host's handle, and that it never
// closes that handle nor keeps a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_control.h"
#include "module/kernel.h"
#include "module/vxeps.h"
#include "scan/statement.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

namespace {

const int32_t kKept = -12345;  // what the host put there before the call

struct Identified {
    int32_t result;
    ImageInfo info;
    int32_t position;
    bool stillOpen;
};

ImageInfo untouchedInfo() {
    ImageInfo info;
    std::memset(&info, 0x5A, sizeof info);
    info.format = info.width = info.height = info.bitsPerPixel = info.imageSize = kKept;
    std::strcpy(info.compression, "host");
    return info;
}

Identified identifyPath(const std::string &path) {
    Identified out{};
    out.info = untouchedInfo();
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    EXPECT_GE(handle, 0) << path;
    if (handle < 0)
        return out;
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &out.info;
    out.result = fltInfo(&request);
    out.stillOpen = kctlIsOpen(handle) == 1;
    out.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    return out;
}

Identified identifyText(const std::string &name, const std::string &text) {
    const std::string path = vxtest::scratchPath(name);
    EXPECT_TRUE(vxtest::writeFile(path, text));
    return identifyPath(path);
}

void expectHostFieldsUntouched(const ImageInfo &info) {
    const ImageInfo before = untouchedInfo();
    EXPECT_EQ(std::memcmp(info.hostReserved1, before.hostReserved1, sizeof info.hostReserved1), 0);
    EXPECT_EQ(info.hostReserved2, before.hostReserved2);
}

struct FileCase {
    const char *file;  // in tests/fixtures/scan/, unless made
    int32_t result;
    int32_t format, width, height, bitsPerPixel, imageSize;
    const char *stopAfter;  // the handle stands behind the first occurrence; null: not looked at
    std::string (*made)() = nullptr;  // the file's bytes, made at test time
};

// The writer's output for a 100 x 50 ramp, as it writes it and with bare
// line feeds. Made by the writer, whose golden is eps_writer_test.cpp.
std::string writerFile() { return vxtest::savedEps(vxtest::greyRamp(100, 50, 1, 5)); }
std::string writerFileLf() {
    std::string text = writerFile();
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// A made file on disk, for the tests that identify it by path.
std::string writtenOut(const std::string &name, const std::string &bytes) {
    const std::string path = vxtest::scratchPath(name);
    EXPECT_TRUE(vxtest::writeFile(path, bytes));
    return path;
}

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.file; }

const int32_t F = FORMAT_EPS_RASTER;
const int32_t OK = RC_OK;
const int32_t NR = RC_NOT_RECOGNIZED;

const FileCase kFileCases[] = {
    {"writer_100x50.eps", OK, F, 100, 50, 8, 5000, "dopic\r\n", writerFile},
    {"writer_100x50_lf.eps", OK, F, 100, 50, 8, 5000, "dopic\n", writerFileLf},
    {"image_8bit.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"image_1bit.eps", OK, F, 100, 50, 1, 800, " image\r\n"},
    {"colorimage_3.eps", OK, F, 100, 50, 24, 15000, "colorimage\r\n"},
    {"colorimage_4bit.eps", OK, F, 100, 50, 4, 2600, "colorimage\r\n"},
    {"colorimage_ncomp.eps", OK, F, 100, 50, 512, 320000, "colorimage\r\n"},
    {"gsave_grestore.eps", OK, F, 100, 50, 8, 5000, "grestore\r\n"},
    {"operands_by_name.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"operand_through_two_definitions.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"first_definition_wins.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    // The 33rd and the 129th name, defined just as the name slots widen.
    {"names_defined_as_the_slots_widen.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"zero_width_falls_back.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"zero_height_falls_back.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"zero_width_name_falls_back.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"zero_bits.eps", NR, kKept, 100, 50, kKept, kKept, " image\r\n"},
    {"undefined_operand.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"procedure_holds_image.eps", OK, F, 100, 50, 8, 5000, "doimg\r\n"},
    {"procedure_calls_procedure.eps", OK, F, 100, 50, 8, 5000, "outer\r\n"},
    {"operands_passed_to_procedure.eps", NR, kKept, kKept, kKept, kKept, kKept, " p\r\n"},
    {"image_after_defined_name.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"imagemask_only.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"image_alone_on_line.eps", NR, kKept, kKept, kKept, kKept, kKept, "\r\nimage\r\n"},
    {"bd_abbreviation.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"bd_procedure_not_stored.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"bd_without_abbreviation.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"shift_carried_over.eps", OK, F, 50, 8, 100, 5024,
     "0 50] {currentfile picstr readhexstring pop} image\r\n"},
    {"line_of_6000_letters.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    // Statements near the buffer's size.
    {"definition_of_5000_then_printable.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"line_of_4999_then_blank_slash.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    // Words and names compare whole, whatever their length.
    {"long_name_matches_whole.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"long_name_prefix_differs.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"hex_digit_lines_before_image.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"abbreviation_of_40_letters.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"abbreviation_prefix_does_not_close.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    // Repetitions end.
    {"self_calling_procedure.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"procedures_calling_each_other.eps", OK, F, 100, 50, 8, 5000, " image\r\n"},
    {"operand_name_leads_to_itself.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"operand_name_without_value.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"zero_width_zero_fallback.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"zero_width_no_fallback_word.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    // No picture from leftover text, from a missing or null component count,
    // from an empty statement or an empty substitution.
    {"leftover_numbers_at_end.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"colorimage_short_statement.eps", NR, kKept, kKept, kKept, kKept, kKept, "\r\ncolorimage\r\n"},
    {"colorimage_zero_components.eps", NR, kKept, kKept, kKept, kKept, kKept, "colorimage\r\n"},
    {"colorimage_negative_components.eps", NR, kKept, kKept, kKept, kKept, kKept, "colorimage\r\n"},
    // A data source a component ("true N colorimage") is no interleaved picture.
    {"colorimage_true_3.eps", NR, kKept, kKept, kKept, kKept, kKept, "colorimage\r\n"},
    {"colorimage_true_4.eps", NR, kKept, kKept, kKept, kKept, kKept, "colorimage\r\n"},
    {"colorimage_true_3_in_procedure.eps", NR, kKept, kKept, kKept, kKept, kKept, "doimg\r\n"},
    {"name_only_definition.eps", OK, F, 100, 50, 8, 5000,
     "0 50] {currentfile picstr readhexstring pop} image\r\n"},
    {"empty_statement_abandoned.eps", OK, F, 100, 50, 8, 5000,
     "0 50] {currentfile picstr readhexstring pop} image\r\n"},
    // Sizes that do not fit 32 bits.
    {"width_above_31_bits.eps", NR, kKept, kKept, kKept, kKept, kKept, " image\r\n"},
    {"row_bits_above_31_bits.eps", NR, F, 2147483647, 50, 8, kKept, " image\r\n"},
    {"image_size_above_31_bits.eps", NR, F, 65536, 65536, 8, kKept, " image\r\n"},
    {"image_size_at_31_bits.eps", OK, F, 65536, 32767, 8, 2147418112, " image\r\n"},
    // Not PostScript, or too short to tell.
    {"short_file.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
    {"not_postscript.eps", NR, kKept, kKept, kKept, kKept, kKept, nullptr},
};

class IdentifyFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(IdentifyFileTest, AnswersAndLeavesTheHandle) {
    const FileCase &c = GetParam();
    const std::string path =
        c.made ? writtenOut(c.file, c.made()) : vxtest::fixturePath(std::string("scan/") + c.file);
    const std::string bytes = vxtest::readFile(path);
    ASSERT_FALSE(bytes.empty()) << path;
    vxtest::KernelLedger ledger;

    const Identified got = identifyPath(path);

    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.info.format, c.format);
    EXPECT_EQ(got.info.width, c.width);
    EXPECT_EQ(got.info.height, c.height);
    EXPECT_EQ(got.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(got.info.imageSize, c.imageSize);
    EXPECT_STREQ(got.info.compression, c.result == RC_OK ? "None" : "host");
    expectHostFieldsUntouched(got.info);
    if (c.stopAfter != nullptr) {
        const size_t at = bytes.find(c.stopAfter);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(got.position, (int32_t)(at + std::strlen(c.stopAfter)));
    }
    EXPECT_TRUE(got.stillOpen);
    ledger.expectSame(c.file);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IdentifyFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// The writer's output for other sizes: rows padded to 4 bytes.
TEST(IdentifyWriterOutput, ImageSizeOfOtherPictures) {
    struct Size {
        int32_t width, height, imageSize;
    };
    for (const Size &s : {Size{1, 1, 4}, Size{3, 2, 8}, Size{640, 480, 307200}}) {
        const std::string text = vxtest::savedEps(vxtest::greyRamp(s.width, s.height, 1, 1));
        ASSERT_FALSE(text.empty()) << s.width << "x" << s.height;
        // The header ends with the call of the procedure that holds the image.
        const int32_t headerLength = (int32_t)(text.find("\r\ndopic\r\n") + 9);
        const Identified got = identifyText("writer.eps", text);
        EXPECT_EQ(got.result, RC_OK) << s.width << "x" << s.height;
        EXPECT_EQ(got.info.width, s.width);
        EXPECT_EQ(got.info.height, s.height);
        EXPECT_EQ(got.info.imageSize, s.imageSize);
        EXPECT_EQ(got.position, headerLength);
    }
}

std::string imageLine(const std::string &width) {
    return width + " 50 8 [100 0 0 -50 0 50] {currentfile picstr readhexstring pop} image\r\n";
}

const std::string kHead = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 100 50\r\n";

std::string definitions(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; i++)
        text += "/d" + std::to_string(i) + " " + std::to_string(i) + " def\r\n";
    return text;
}

// Texts too long to keep as fixtures, made here: the limits of the table,
// of substitutions and of look-ups, each just inside and just beyond.
struct MadeCase {
    const char *name;
    std::string text;
    int32_t result;
    int32_t width;
};

void PrintTo(const MadeCase &c, std::ostream *os) { *os << c.name; }

std::string procedureChain(int length) {
    // p1 calls p2 ... and the last holds the image statement.
    std::string text;
    for (int i = 1; i < length; i++)
        text += "/p" + std::to_string(i) + " {p" + std::to_string(i + 1) + "} def\r\n";
    text += "/p" + std::to_string(length) + " {" +
            imageLine("100").substr(0, imageLine("100").size() - 2) + "} def\r\n";
    return text + "p1\r\n";
}

std::string nameChain(int length) {
    // w1 stands for w2 ... and the last for 100.
    std::string text;
    for (int i = 1; i < length; i++)
        text += "/w" + std::to_string(i) + " w" + std::to_string(i + 1) + " def\r\n";
    return text + "/w" + std::to_string(length) + " 100 def\r\n";
}

std::vector<MadeCase> madeCases() {
    return {
        {"definition_500_is_stored",
         kHead + definitions(1, 499) + "/w 100 def\r\n" + imageLine("w"), RC_OK, 100},
        {"definition_501_is_passed_over",
         kHead + definitions(1, 500) + "/w 100 def\r\n" + imageLine("w"), RC_NOT_RECOGNIZED, kKept},
        {"scan_goes_on_past_the_limit", kHead + definitions(1, 700) + imageLine("100"), RC_OK, 100},
        {"nameless_definitions_count_for_nothing",
         kHead + definitions(1, 499) + "/def\r\n/ def\r\n/  x def\r\n/w 100 def\r\n" +
             imageLine("w"),
         RC_OK, 100},
        {"no_abbreviation_beyond_the_limit",
         kHead + definitions(1, 500) + "/bd {bind def} bind def\r\n/x 5 bd\r\n" + imageLine("100"),
         RC_NOT_RECOGNIZED, kKept},
        {"substitution_500_is_made", kHead + procedureChain(500), RC_OK, 100},
        {"substitution_501_abandons", kHead + procedureChain(501), RC_NOT_RECOGNIZED, kKept},
        {"lookup_500_is_made", kHead + nameChain(500) + imageLine("w1"), RC_OK, 100},
        {"lookup_501_gives_up", kHead + nameChain(501) + imageLine("w1"), RC_NOT_RECOGNIZED, kKept},
    };
}

class IdentifyMadeTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(IdentifyMadeTest, Answers) {
    const MadeCase &c = GetParam();
    vxtest::KernelLedger ledger;
    const Identified got = identifyText(std::string(c.name) + ".eps", c.text);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.info.width, c.width);
    EXPECT_TRUE(got.stillOpen);
    ledger.expectSame(c.name);
}

INSTANTIATE_TEST_SUITE_P(Limits, IdentifyMadeTest, ::testing::ValuesIn(madeCases()),
                         vxtest::CaseName());

// Failing the 1st, 2nd, ... allocation until a run gets through: out of
// memory every time, nothing kept, the host's handle open.
TEST(IdentifyAllocation, EveryFailureIsOutOfMemoryAndLeavesNothing) {
    const std::string path = writtenOut("writer_100x50.eps", writerFile());
    int32_t failures = 0;
    for (int32_t nth = 1; nth < 100; nth++) {
        vxtest::KernelLedger ledger;
        kctlFailAllocation(nth);
        const Identified got = identifyPath(path);
        kctlFailAllocation(0);
        EXPECT_TRUE(got.stillOpen);
        ledger.expectSame();
        if (got.result == RC_OK)
            break;
        EXPECT_EQ(got.result, RC_OUT_OF_MEMORY) << "allocation " << nth;
        failures++;
    }
    // The statement buffer and at least one block per definition.
    EXPECT_GE(failures, 6);
}

TEST(IdentifyAllocation, StatementBufferFailureReadsNothing) {
    const std::string path = writtenOut("writer_100x50.eps", writerFile());
    vxtest::KernelLedger ledger;
    kctlFailAllocation(1);
    const Identified got = identifyPath(path);
    kctlFailAllocation(0);
    EXPECT_EQ(got.result, RC_OUT_OF_MEMORY);
    EXPECT_EQ(got.position, 0);
    EXPECT_EQ(got.info.width, kKept);
    ledger.expectSame();
}

// The second definition's block fails: the first is freed with the buffer.
TEST(IdentifyAllocation, DefinitionFailureFreesEverything) {
    const std::string text = kHead + "/a 1 def\r\n/b 2 def\r\n" + imageLine("100");
    // How many allocations the scan makes up to the second definition.
    kctlReset();
    const Identified ok = identifyText("two_definitions.eps", text);
    ASSERT_EQ(ok.result, RC_OK);
    const int32_t total = kctlAllocationCount();
    vxtest::KernelLedger ledger;
    kctlFailAllocation(total);
    const Identified got = identifyText("two_definitions.eps", text);
    kctlFailAllocation(0);
    EXPECT_EQ(got.result, RC_OUT_OF_MEMORY);
    EXPECT_EQ(got.position,
              (int32_t)(kHead.size() + std::string("/a 1 def\r\n/b 2 def\r\n").size()));
    ledger.expectSame();
}

// The binary header goes to the TIFF preview path, never to the scan; a
// header without a TIFF section is not recognised.
TEST(IdentifyCommonStart, BinaryHeaderIsNotScanned) {
    std::string bytes("\xC5\xD0\xD3\xC6", 4);
    bytes += std::string(26, '\0');
    bytes += "%!PS\r\n" + imageLine("100");
    vxtest::KernelLedger ledger;
    const Identified got = identifyText("binary_header.eps", bytes);
    EXPECT_EQ(got.result, RC_NOT_RECOGNIZED);
    EXPECT_EQ(got.info.width, kKept);
    EXPECT_TRUE(got.stillOpen);
    ledger.expectSame();
}

// Long, deep and self-referring texts all come to an end.
TEST(IdentifyUnbounded, LongDeepAndSelfReferringTextsFinish) {
    std::string selfCalls = kHead + "/p {p} def\r\n/q {x y q} def\r\n";
    for (int i = 0; i < 20000; i++)
        selfCalls += i % 2 ? "p\r\n" : "q\r\n";
    std::string longBodies = kHead;
    for (int i = 0; i < 60; i++)
        longBodies += "/l" + std::to_string(i) + " {" + std::string(4000, 'z') + " z l" +
                      std::to_string(i + 1) + " z} def\r\n";
    longBodies += "/l60 {l0} def\r\n";
    for (int i = 0; i < 200; i++)
        longBodies += "l0\r\n";
    std::string deepBraces =
        kHead + "/p " + std::string(3000, '{') + "x" + std::string(3000, '}') + " def\r\n";
    for (const std::string &text : {selfCalls, longBodies, deepBraces}) {
        vxtest::KernelLedger ledger;
        const Identified got = identifyText("unbounded.eps", text + imageLine("100"));
        EXPECT_EQ(got.result, RC_OK);
        EXPECT_EQ(got.info.width, 100);
        EXPECT_TRUE(got.stillOpen);
        ledger.expectSame();
    }
}

}  // namespace

namespace {

std::vector<KctlRelease> releasesRecorded() {
    std::vector<KctlRelease> log(64);
    const int32_t n = kctlReleases(log.data(), (int32_t)log.size());
    log.resize((size_t)std::min<int32_t>(n, (int32_t)log.size()));
    return log;
}

// The release order of fltInfo on PostScript text: the statement buffer
// first, then each definition text in table order (the definitions' texts
// differ in length, so their sizes tell them apart), on the way out of a
// scan that found its picture and of one whose third definition could not
// be stored.
TEST(IdentifyReleases, StatementBufferFirstThenTheDefinitionTextsInTableOrder) {
    const std::string text =
        kHead + "/a 1 def\r\n/bbbb 22 def\r\n/cccccccc 333 def\r\n" + imageLine("100");
    kctlReset();
    // Each definition's text block, in the order the scan stores them.
    std::vector<uint32_t> textSizes;
    for (int32_t nth = 2; textSizes.size() < 3 && nth < 20; ++nth) {
        kctlFailAllocation(nth);
        const Identified failed = identifyText("three_definitions.eps", text);
        kctlFailAllocation(0);
        ASSERT_EQ(failed.result, RC_OUT_OF_MEMORY) << "allocation " << nth;
        textSizes.push_back(kctlLastAllocSize());
    }
    ASSERT_EQ(textSizes.size(), 3u);
    EXPECT_LT(textSizes[0], textSizes[1]);
    EXPECT_LT(textSizes[1], textSizes[2]);

    for (int32_t failAt : {0, 4}) {
        SCOPED_TRACE(failAt ? "the third definition's text refused" : "the picture found");
        kctlRecordReleases(1);
        kctlFailAllocation(failAt);
        const Identified got = identifyText("three_definitions.eps", text);
        kctlFailAllocation(0);
        const std::vector<KctlRelease> log = releasesRecorded();
        kctlRecordReleases(0);
        EXPECT_EQ(got.result, failAt ? RC_OUT_OF_MEMORY : RC_OK);
        const size_t stored = failAt ? 2 : 3;
        // The test's own close of its handle comes last.
        ASSERT_GE(log.size(), 1 + stored + 1);
        EXPECT_EQ(log[0].kind, KCTL_RELEASE_FREE);
        EXPECT_EQ(log[0].size, (uint32_t)STATEMENT_BUFFER_SIZE) << "the statement buffer first";
        for (size_t i = 0; i < stored; ++i) {
            EXPECT_EQ(log[1 + i].kind, KCTL_RELEASE_FREE);
            EXPECT_EQ(log[1 + i].size, textSizes[i]) << "definition " << i + 1;
        }
        EXPECT_EQ(log.back().kind, KCTL_RELEASE_CLOSE);
    }
}

}  // namespace
