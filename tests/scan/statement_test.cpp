// The statement reader and the word picker, through files opened with
// krnOpen: each case is a text and the statements one call after another
// gives, with the handle's position after each call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_control.h"
#include "module/kernel.h"
#include "reader_interfaces.h"
#include "scan/statement.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

namespace {

// Written into a buffer before the code under test runs, so that a case can expect nothing to have
// been stored: reading an empty file must leave this text standing.
const char *const kUntouched = "<untouched>";
// Negative, so that it cannot be taken for an offset in a row. runCalls replaces it by the input's
// size, such as 19 for "/a 1 def /b 2 def" with its CR LF.
const int32_t kEnd = -2;  // the position behind the last byte of the input

struct Call {
    int32_t result;
    // Compared as a C string, so bytes stored behind a zero byte do not show: "ab", a zero and
    // "cd" give "ab", though the position tells that all 7 bytes were read. A call that stores
    // nothing is expected to show the text of the call before it.
    std::string statement;  // the buffer's text after the call
    int32_t position;       // the handle's position after the call
};

struct StatementCase {
    const char *name;
    std::string input;
    // Empty where the case has none. A null pointer makes runCalls build a terminator of 300
    // letters "a".
    const char *terminator;
    std::vector<Call> calls;
};

// GoogleTest finds this by the argument's type and prints the row's name in messages instead of
// dumping the struct.
void PrintTo(const StatementCase &c, std::ostream *os) { *os << c.name; }

// Takes the length because a string built from the pointer alone would end at the first zero byte;
// the row with "ab\0cd\r\n" needs all 7 bytes.
std::string s(const char *text, size_t n) { return std::string(text, n); }

// With n = 6000 the line is longer than the reader accepts: its row expects -1 with 5000 letters
// stored and 5001 bytes read, the rest of the line staying unread.
std::string lettersLine(size_t n) { return std::string(n, 'x') + "\r\n"; }

// A definition "/a xxx...x def" of exactly `length` characters.
std::string definitionOf(size_t length) { return "/a " + std::string(length - 7, 'x') + " def"; }

// The writer's header for a 100 x 50 picture, up to its last statement
// (made by the writer, whose golden is eps_writer_test.cpp).
std::string writerHeader() {
    // The picture's own hex rows follow the header and are cut off, so that the case can add a
    // short row of its own.
    const std::string saved = vxtest::savedEps(vxtest::greyRamp(100, 50, 1, 5));
    // The mark is 9 characters long, and adding them keeps the "dopic" line and its CR LF. The
    // definition "/dopic" cannot match, since a slash stands between the line end and the name.
    return saved.substr(0, saved.find("\r\ndopic\r\n") + 9);
}

// Positions count bytes from the start of the input, line ends included: "/w 5 def" and LF end at
// 9. A line without letters does not end a statement, so "00FF00FF" does but "12345678" runs into
// "%%Trailer" with no blank between. A definition ends right behind its closing word, not at the
// line end: after "/a 1 def" the position is 8, and the next statement begins with the blank. A CR
// with no LF behind it gives -1 once the byte after it has been read, hence 7 for "gsave", CR,
// "grestore". Row names must be unique and hold just letters, digits and underscores, as
// GoogleTest demands.
std::vector<StatementCase> statementCases() {
    // clang-format off
    std::vector<StatementCase> cases = {
        {"writer_header", writerHeader() + "00FF\r\n", "",
         {{1, "%!PS-Adobe-3.0 EPSF-3.0", 25},
          {1, "%%TemplateBox:0 0 100 50", 51},
          {1, "%%BoundingBox: 0 0 125 62", 78},
          {1, "%%PageOrigin:0 0", 96},
          {1, "/width 100 def", 112},
          {1, "/height 50 def", 128},
          {1, "/pixwidth 125 def", 147},
          {1, "/pixheight 62 def", 166},
          {1, "/picstr width string def", 192},
          {1, "/dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr "
              "readhexstring pop image grestore def", 322},
          {1, "pixwidth pixheight scale", 348},
          {1, "dopic", 355},
          {1, "00FF", 361}}},
        {"digit_rows_run_together", "00FF00FF\r\n12345678\r\n%%Trailer\r\n", "",
         {{1, "00FF00FF", 10}, {1, "12345678%%Trailer", 31}}},
        {"percent_lines_run_together", "%%\r\n%%EndComments\r\n", "", {{1, "%%%%EndComments", 19}}},
        {"date_slashes_open_nothing", "%%CreationDate: 10/04/96\r\n", "",
         {{1, "%%CreationDate: 10/04/96", 26}}},
        {"open_slash_runs_to_end", "%%Title: a/b\r\n%%Creator: x\r\n/w 5 def\r\n/h 6 def\r\ngsave\r\n", "",
         {{-1, "%%Title: a/b %%Creator: x /w 5 def /h 6 def gsave", kEnd}}},
        {"lf_only", "/w 5 def\ngsave\n", "", {{1, "/w 5 def", 9}, {1, "gsave", 15}, {-1, "gsave", 15}}},
        {"cr_only", "gsave\rgrestore\r", "", {{-1, "gsave", 7}}},
        {"lf_then_cr", "ab\n\rcd\n", "", {{1, "ab", 3}, {-1, "ab", 5}}},
        {"cr_then_end", "ab\r", "", {{-1, "ab", 3}}},
        {"cr_inside_definition", "/a 1\rdef\r\n", "", {{-1, "/a 1", 6}}},
        {"braces_dropped", "/bd {bind def} bind def\r\n", "", {{1, "/bd bind def bind def", 25}}},
        {"terminator_closes_both", "/im /image bd\r\n/x 100 bd\r\n", "bd",
         {{1, "/im /image bd", 15}, {1, "/x 100 bd", 26}}},
        {"terminator_three_blanks_closes_one", "/a /b c bd\r\nnext\r\nmore def\r\n", "bd",
         {{1, "/a /b c bd next more def", 28}}},
        {"no_terminator_runs_on", "/im /image bd\r\nx def\r\ny def\r\n", "",
         {{1, "/im /image bd x def y def", kEnd}}},
        {"terminator_inside_braces", "/p {x bd} bd\r\n", "bd", {{1, "/p x bd bd", 14}}},
        {"terminator_alone", "bd\r\n", "bd", {{1, "bd", 4}}},
        {"terminator_suffix", "/a xbd\r\n", "bd", {{1, "/a xbd", 8}}},
        {"terminator_not_first", "/a /b def\r\nc def\r\n", "bd", {{1, "/a /b def c def", 18}}},
        {"procedure_over_lines", "/dopic {\r\n\tgsave\r\n  width  height 8\r\n} def\r\n", "",
         {{1, "/dopic gsave width height 8 def", kEnd}}},
        {"inner_def_closes_inner_slash", "/p {/x 5 def x} def\r\n", "", {{1, "/p /x 5 def x def", 21}}},
        {"inner_def_without_slash", "/q {x def} def\r\n", "", {{1, "/q x def def", 16}}},
        {"inner_def_after_digits", "/p {1 def 2} def\r\n", "", {{1, "/p 1 def 2 def", 18}}},
        {"inner_def_second_slash", "/p {1 def /q 2 def} def\r\n", "", {{1, "/p 1 def /q 2 def def", 25}}},
        {"two_definitions_on_a_line", "/a 1 def /b 2 def\r\n", "",
         {{1, "/a 1 def", 8}, {1, " /b 2 def", kEnd}, {-1, " /b 2 def", 19}}},
        {"tab_lets_definition_run_on", "/a 1 def\t/b 2 def\r\n", "", {{1, "/a 1 def /b 2 def", 19}}},
        {"comment_behind_def", "/a 1 def%comment\r\n", "", {{1, "/a 1 def", 8}, {1, "%comment", 18}}},
        {"def_at_end_of_file", "/a 1 def", "", {{-1, "/a 1 def", 8}}},
        {"statement_at_end_of_file", "gsave", "", {{-1, "gsave", 5}}},
        {"digit_line_joins_next", "100 200\r\n300 400 moveto\r\n", "", {{1, "100 200300 400 moveto", 25}}},
        {"first_blank_stored", "  gsave\r\n", "", {{1, "  gsave", 9}}},
        {"first_blank_stored_then_one", "   gsave\r\n", "", {{1, "  gsave", 10}}},
        {"first_tab_stored", "\t\tgrestore\r\n", "", {{1, "\t grestore", 12}}},
        {"blank_line_before", "   \r\ngsave\r\n", "", {{1, "  gsave", 12}}},
        {"trailing_blanks_dropped", "gsave   \r\n", "", {{1, "gsave", 10}}},
        {"empty_file", "", "", {{-1, kUntouched, 0}}},
        {"separators_only", "  \t ", "", {{-1, " ", kEnd}}},
        {"line_ends_only", "\r\n\n\r\n", "", {{-1, kUntouched, 5}}},
        {"double_slash", "//name 5 def\r\nnext\r\nmore def\r\n", "", {{1, "/name 5 def next more def", 30}}},
        {"slash_digit_opens_nothing", "/5 x def\r\n", "", {{1, "/5 x def", 10}}},
        {"slash_at_line_end", "/\r\nxy def\r\n", "", {{1, "/x y def", 11}}},
        {"undef_closes", "/a 1 undef\r\n", "", {{1, "/a 1 undef", kEnd}}},
        {"zero_byte_stored", s("ab\0cd\r\n", 7), "", {{1, "ab", 7}}},
        {"high_byte_after_def", "/a 1 def\xA0x\r\n", "", {{1, "/a 1 def\xA0x", 12}}},
        {"high_bytes_not_letters", "\xC1\xE9\r\nab\r\n", "", {{1, "\xC1\xE9" "ab", 8}}},
        {"brace_in_comment", "%%Title: }x\r\n", "", {{1, "%%Title: x", 13}}},
        {"braces_in_array", "[1 2] {3} x\r\n", "", {{1, "[1 2] 3 x", 13}}},
        {"line_of_6000_letters", lettersLine(6000), "", {{-1, std::string(5000, 'x'), 5001}}},
        {"definition_of_4999", definitionOf(4999) + "\r\n", "", {{1, definitionOf(4999), 5001}}},
        {"definition_of_5000", definitionOf(5000) + "\r\n", "", {{-1, definitionOf(5000), 5001}}},
        // The last let-through byte adds a blank, a slash and itself: a
        // statement of 5002 characters, its zero at index 5002.
        {"statement_of_5002", "/n" + std::string(4995, 'y') + " z /x.\r\n", "/x",
         {{1, "/n" + std::string(4995, 'y') + " z /x", 5002}}},
        // A terminator name as long as the statement behind it closes it
        // before the blank.
        {"long_terminator", "/" + std::string(300, 'a') + " " + std::string(300, 'a') + "!\r\n",
         nullptr,
         {{1, "/" + std::string(300, 'a'), 301}, {1, " " + std::string(300, 'a') + "!", kEnd}}},
        {"terminator_with_border", "/x ababab\r\n", "abab", {{1, "/x abab", 7}, {1, "ab", kEnd}}},
        {"terminator_after_false_start", "/q aaabaab\r\n", "aabaab", {{1, "/q aaabaab", kEnd}}},
    };
    // clang-format on
    return cases;
}

class StatementTest : public ::testing::TestWithParam<StatementCase> {};

// Runs the calls of one case, with the terminator prepared both ways.
void runCalls(const StatementCase &c, bool prepared) {
    // The row's name is also the file's name, which keeps the rows' inputs apart.
    const std::string path = vxtest::scratchPath(std::string(c.name) + ".ps");
    // ASSERT_TRUE leaves only this function, and compiles here because the function returns void.
    ASSERT_TRUE(vxtest::writeFile(path, c.input));
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(handle, 0);
    // The 300 letters equal the second word of the "long_terminator" input, so the statement must
    // close there, at byte 301, before the blank.
    std::string terminator = c.terminator != nullptr ? c.terminator : std::string(300, 'a');
    // One entry more than the terminator has characters, so data() points at a real element even
    // when the terminator is empty.
    std::vector<int32_t> border(terminator.size() + 1);
    TerminatorMatcher matcher;
    // Prepared once for the whole case: the calls share the matcher, so anything one statement
    // left in it would show in the next one's answer. The terminator and the border array are
    // locals that outlive the last call.
    prepareTerminator(&matcher, terminator.data(), (int32_t)terminator.size(), border.data());
    // Exactly the buffer's size, so that the sanitizer sees any store past it.
    std::vector<char> buffer(STATEMENT_BUFFER_SIZE);
    // Set once and not between calls. In "lf_only" the third call finds the end of the file and
    // must leave "gsave" from the second call in place.
    std::strcpy(buffer.data(), kUntouched);
    // The checks inside are EXPECT, not ASSERT, so a wrong call does not hide the later ones and
    // krnClose is still reached.
    for (size_t i = 0; i < c.calls.size(); i++) {
        // Both entry points read the same file through the same buffer; they differ only in how
        // the terminator is handed over.
        const int32_t result = prepared ? readStatementWith(handle, buffer.data(), &matcher)
                                        : readStatement(handle, buffer.data(), terminator.c_str());
        EXPECT_EQ(result, c.calls[i].result) << "call " << i;
        EXPECT_EQ(std::string(buffer.data()), c.calls[i].statement) << "call " << i;
        const int32_t position =
            c.calls[i].position == kEnd ? (int32_t)c.input.size() : c.calls[i].position;
        // Seeking by 0 from the current position asks where the handle stands without moving it
        // for the next call.
        EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CUR), position) << "call " << i;
    }
    krnClose(handle);
}

TEST_P(StatementTest, GivesStatementsAndPositions) { runCalls(GetParam(), false); }
// Runs the same rows through readStatementWith, so a change to one entry point that the other
// lacks fails in just one of the two tests.
TEST_P(StatementTest, PreparedTerminatorGivesTheSame) { runCalls(GetParam(), true); }

// Each row becomes two tests, named like Texts/StatementTest.GivesStatementsAndPositions/lf_only.
INSTANTIATE_TEST_SUITE_P(Texts, StatementTest, ::testing::ValuesIn(statementCases()),
                         vxtest::CaseName());

// The reader reads one byte per krnRead: a kernel whose reads end after n
// bytes stops it exactly there.
TEST(StatementReader, ReadsNoFurtherThanItNeeds) {
    const std::string path = vxtest::scratchPath("reads.ps");
    ASSERT_TRUE(vxtest::writeFile(path, "gsave\r\ngrestore\r\n"));
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(handle, 0);
    std::vector<char> buffer(STATEMENT_BUFFER_SIZE);
    // Set after the file is written and opened, so that it bears on the reader's own reads. With 4
    // bytes to be had, "gsav" must be stored and the position must be 4.
    kctlReadsEndAfter(4);
    EXPECT_EQ(readStatement(handle, buffer.data(), ""), -1);
    // The text must be closed by a zero even though the call answered -1.
    EXPECT_STREQ(buffer.data(), "gsav");
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CUR), 4);
    // Lifted again before the test ends, or later tests would read under the same limit.
    kctlReadsEndAfter(-1);
    krnClose(handle);
}

struct WordCase {
    const char *text;
    // Counts words from 1; -1 asks for the last word. 0 and -2 give -1 and leave the buffer alone.
    int32_t n;
    int32_t result;
    const char *word;  // kUntouched when not written
};

// These rows have no names, so a failure is told by its text and n.
void PrintTo(const WordCase &c, std::ostream *os) { *os << '"' << c.text << "\" n=" << c.n; }

class PickWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(PickWordTest, CopiesTheWord) {
    const WordCase &c = GetParam();
    // Enough for the table's short words and for kUntouched; a row with a word of 64 characters or
    // more needs a larger array.
    char word[64];
    std::strcpy(word, kUntouched);
    EXPECT_EQ(pickWord(c.text, word, c.n), c.result);
    EXPECT_STREQ(word, c.word);
}

// Each single blank parts two words, so "a  b" holds "a", an empty word and "b", while a tab parts
// nothing. Counting and asking for the last word differ at the edges: "a " has no word 2, yet its
// last word is empty; " a" has an empty word 1, yet its last word keeps the blank. An empty text
// gives 1 for -1 without writing.
const WordCase kWordCases[] = {
    {"width height 8", 1, 1, "width"},
    {"width height 8", 2, 1, "height"},
    {"width height 8", 3, 1, "8"},
    {"width height 8", 4, -1, kUntouched},
    {"width height 8", -1, 1, "8"},
    {"image", -1, 1, "image"},
    {"", 1, -1, kUntouched},
    {"", -1, 1, kUntouched},
    {" a", -1, 1, " a"},
    {" a", 1, 1, ""},
    {" a", 2, 1, "a"},
    {"a ", -1, 1, ""},
    {"a ", 1, 1, "a"},
    {"a ", 2, -1, kUntouched},
    {"a  b", 2, 1, ""},
    {"a  b", 3, 1, "b"},
    {"a  b", -1, 1, "b"},
    {"a\tb", 2, -1, kUntouched},
    {"a\tb", -1, 1, "a\tb"},
    {"a b", 0, -1, kUntouched},
    {"a b", -2, -1, kUntouched},
};

// Without a name function GoogleTest numbers the rows from 0, so a row put in the middle renames
// those behind it.
INSTANTIATE_TEST_SUITE_P(Words, PickWordTest, ::testing::ValuesIn(kWordCases));

// A word may be as long as the statement: nothing cuts it.
TEST(PickWord, CopiesLongWordsWhole) {
    const std::string text = "a " + std::string(4000, '7');
    // Room for the whole text and its zero, 4003 bytes, more than the 4001 the word needs.
    std::vector<char> word(text.size() + 1);
    ASSERT_EQ(pickWord(text.c_str(), word.data(), 2), 1);
    EXPECT_EQ(std::string(word.data()), std::string(4000, '7'));
    // Word 2 is also the last one, so the search from the end must give the same 4000 digits.
    ASSERT_EQ(pickWord(text.c_str(), word.data(), -1), 1);
    EXPECT_EQ(std::string(word.data()), std::string(4000, '7'));
}

}  // namespace
