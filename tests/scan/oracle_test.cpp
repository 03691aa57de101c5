// fltInfo against the plain scan on generated texts: the same answer, the
// same fields written and the handle in the same place, for texts made of
// definitions, abbreviations, calls, cycles and image statements in every
// mixture; and the same again with each of fltInfo's allocations failing,
// but for the statement buffer and the definition texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "info_allocation_sweep.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "module/vxeps.h"
#include "reference_scan.h"
#include "scan/postscript_scan.h"
#include "scan/statement.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

namespace {

// Builds PostScript-like texts from one random generator, so within one build the seed alone fixes
// the text. The order of draws matters as much as the seed: one draw more or less anywhere changes
// everything generated after it. Each of the four public text builders is the recipe of one family
// in kFamilies, and the smaller methods are their parts.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. n must be above zero, since the remainder by zero is undefined;
    // mutatedText therefore checks for an empty text before asking for a position.
    int below(int n) { return (int)(rng_() % (uint32_t)n); }
    bool chance(int percent) { return below(100) < percent; }
    // The array's length comes from its type, so a list can grow without a count to keep in step.
    // The pointer returned is the array's own element, which mutatedText relies on when it
    // compares addresses.
    template <size_t N>
    const char *pick(const char *const (&items)[N]) {
        return items[below((int)N)];
    }

    std::string name() {
        // The pool is kept to twelve so that definitions, redefinitions and uses often meet on the
        // same name by chance.
        static const char *const names[] = {"a", "b",  "c",  "w", "h",     "p",
                                            "q", "bd", "ld", "x", "dopic", "n1"};
        return pick(names);
    }
    std::string number() {
        // Some entries carry a bracket of their own, and the rest include zero, a negative, a
        // fraction and 2147483648, one more than a signed 32-bit integer holds.
        static const char *const numbers[] = {"0",   "1",          "8",    "100", "50",
                                              "3",   "00",         "[100", "50]", "-5",
                                              "1.5", "2147483648", "4",    "[]",  "7"};
        return pick(numbers);
    }
    std::string token() {
        // Out of ten draws, three give a name, two a number, and one each a word, a lone brace, a
        // literal name, a bracketed number and x.
        switch (below(10)) {
        case 0:
        case 1:
        case 2:
            return name();
        case 3:
        case 4:
            return number();
        case 5: {
            static const char *const words[] = {"image",     "colorimage", "gsave", "grestore",
                                                "false",     "def",        "bind",  "load",
                                                "imagemask", "scale"};
            return pick(words);
        }
        case 6:
            // Braces come one at a time, so bodies are often left open or closed too early.
            return chance(50) ? "{" : "}";
        case 7:
            return "/" + name();
        case 8:
            return chance(50) ? "[" + number() : number() + "]";
        default:
            return "x";
        }
    }
    // A count of 0 gives an empty string, so a definition can come out with nothing between its
    // name and def.
    std::string tokens(int count) {
        std::string text;
        for (int i = 0; i < count; i++) {
            if (i > 0)
                text += separator();
            text += token();
        }
        return text;
    }
    std::string separator() {
        switch (below(20)) {
        case 0:
            return "\t";
        case 1:
            return "  ";
        // One separator in twenty breaks the line, so a statement can run over several lines.
        case 2:
            return lineEnd();
        default:
            return " ";
        }
    }
    std::string lineEnd() {
        // About one line end in fifty is a lone carriage return or a reversed pair, whichever
        // style the text otherwise uses.
        if (chance(2))
            return chance(50) ? "\r" : "\n\r";
        return lfOnly_ ? "\n" : "\r\n";
    }
    std::string operand() { return chance(60) ? number() : name(); }

    // Width and height are drawn once and used again in the matrix, so the two agree: 100 and 50
    // give "100 50 8 [100 0 0 -50 0 50]". Odd draws carry through as well, a height of -5 giving
    // "--5" in the matrix.
    std::string imageStatement() {
        std::string w = operand(), h = operand(), b = chance(70) ? std::string("8") : operand();
        std::string text = chance(20) ? "gsave " : "";
        text += w + " " + h + " " + b + " [" + w + " 0 0 -" + h + " 0 " + h + "] " +
                "{currentfile picstr readhexstring pop} ";
        if (chance(70))
            text += "image";
        else
            text += std::string("false ") + (chance(80) ? "3" : number()) + " colorimage";
        if (chance(15))
            text += " grestore";
        return text;
    }

    // Twelve equal draws: three plain definitions, one procedure, one abbreviation, one use of bd,
    // one comment, one procedure holding an image, one bare image, one line of digits and two of
    // loose tokens.
    std::string statement() {
        switch (below(12)) {
        case 0:
        case 1:
        case 2:
            return "/" + name() + " " + tokens(below(6)) + " def";
        case 3:
            return "/" + name() + " {" + tokens(below(8)) + "} def";
        case 4:
            return "/" + name() + (chance(50) ? " {bind def} bind def" : " {load def} bind def");
        case 5:
            // Ends in bd whether or not an earlier statement happened to define that name, so both
            // the known and the unknown abbreviation turn up.
            return "/" + name() + " " + tokens(below(4)) + " bd";
        case 6:
            return "%" + tokens(below(4));
        case 7:
            return "/" + name() + " {" + imageStatement() + "} def";
        case 8:
            return imageStatement();
        case 9:
            return chance(50) ? "00FF00FF" : "12345678";
        default:
            return tokens(1 + below(6));
        }
    }

    std::string text() {
        // Must be set before the first lineEnd call, since the header lines already depend on it.
        lfOnly_ = chance(20);
        std::string out =
            "%!PS-Adobe-3.0 EPSF-3.0" + lineEnd() + "%%BoundingBox: 0 0 100 50" + lineEnd();
        const int count = 1 + below(14);
        for (int i = 0; i < count; i++) {
            // After about three statements in a hundred a stray byte follows, either NUL or 0xA0.
            // It is added as a string of length one because a NUL in a plain literal would be
            // lost.
            out += statement();
            if (chance(3))
                out += std::string(1, chance(50) ? '\0' : '\xA0');
            out += lineEnd();
        }
        out += "00FF00FF" + lineEnd() + "%%Trailer" + lineEnd();
        return out;
    }

    // Long bodies calling each other, and many short calls of them: the
    // work the expansion must not repeat.
    std::string chainText() {
        lfOnly_ = false;
        std::string out = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
        const int procedures = 2 + below(12);
        // The rounds draw from the same names, so later rounds define many procedures again, and
        // the calls that close a round come before the next round's definitions.
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < procedures; i++) {
                // The name is drawn rather than counted up, so some procedures are defined twice
                // in a round and others not at all.
                out += "/r" + std::to_string(below(procedures)) + " {";
                const int words = below(30);
                for (int k = 0; k < words; k++) {
                    switch (below(8)) {
                    case 0:
                        // Reaches two past the last procedure: with 5 procedures it can call r5
                        // and r6, which no round defines.
                        out += "r" + std::to_string(below(procedures + 2));
                        break;
                    case 1:
                        out += chance(10) ? "image" : "x";
                        break;
                    case 2:
                        out += name();
                        break;
                    case 3:
                        out += number();
                        break;
                    default:
                        out += "y";
                        break;
                    }
                    out += " ";
                }
                out += "r" + std::to_string(below(procedures + 1)) + "} def\r\n";
                if (chance(30))
                    out += "/" + name() + " " + operand() + " def\r\n";
            }
            const int calls = below(10);
            for (int i = 0; i < calls; i++)
                out +=
                    (chance(70) ? "r" + std::to_string(below(procedures)) : tokens(1 + below(3))) +
                    "\r\n";
        }
        out += imageStatement() + "\r\n00FF\r\n";
        return out;
    }

    // A chain of procedures near the substitution limit, one of them
    // putting "image" in the operand's place, and an image statement after
    // the call to show whether the shift was set.
    std::string limitText() {
        lfOnly_ = false;
        std::string out = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
        // Lengths run from 490 to 510 and so fall on both sides of the 500 substitutions that
        // identify_test.cpp checks.
        const int length = 490 + below(21);
        // Runs from 480 to 510 independently of the length, so it can lie past the end, as with
        // length 495 and shifter 505; the chain then has no such link.
        const int shifter = 480 + below(31);
        const bool cycle = chance(30);
        for (int i = 1; i <= length; i++) {
            // The last procedure calls nothing, or p1 again when the chain is to be a cycle.
            const std::string next = i < length ? "p" + std::to_string(i + 1) : cycle ? "p1" : "";
            out += "/p" + std::to_string(i) + " {";
            // Tested first, so a shifter that is also the last link replaces the image statement
            // that would have ended the chain.
            if (i == shifter)
                out += "u v image " + next;
            else if (i == length && !cycle)
                out += "100 50 8 [100 0 0 -50 0 50] {currentfile picstr readhexstring pop} image";
            else
                out += next;
            out += "} def\r\n";
        }
        out += (chance(50) ? "p1" : "x p1 y") + std::string("\r\n");
        out += imageStatement() + "\r\n00FF\r\n";
        return out;
    }

    // One of the fixture files with a few bytes changed, put in or taken
    // out: the near misses of every rule.
    std::string mutatedText() {
        // The first stands for the writer's own output, made by the writer.
        static const char *const kFiles[] = {"(the writer's 100 x 50 ramp)",
                                             "gsave_grestore.eps",
                                             "bd_abbreviation.eps",
                                             "shift_carried_over.eps",
                                             "operands_by_name.eps",
                                             "procedure_calls_procedure.eps",
                                             "colorimage_3.eps",
                                             "zero_width_name_falls_back.eps",
                                             "self_calling_procedure.eps",
                                             "colorimage_true_3.eps"};
        // Made once and shared by every later call; the first entry of kFiles is only a marker and
        // is never opened as a file.
        static const std::string kWriterText = vxtest::savedEps(vxtest::greyRamp(100, 50, 1, 5));
        const char *file = pick(kFiles);
        // Compares addresses, not characters, which works because pick returns the element itself.
        std::string text = file == kFiles[0]
                               ? kWriterText
                               : vxtest::readFile(vxtest::fixturePath(std::string("scan/") + file));
        // Only the header matters; the rows are cut short.
        const size_t rows = text.find("\r\n00");
        // The check for npos has to come first: npos + 400 wraps round to 399, and a longer text
        // without rows would be cut there.
        if (rows != std::string::npos && text.size() > rows + 400)
            text.resize(rows + 400);
        static const char *const kInserts[] = {
            "def", "image", "colorimage", "bd", "gsave", " ",        "/", "{",
            "}",   "\r\n",  "0",          "[",  "] ",    "bind def", "x", "true "};
        const int mutations = 1 + below(5);
        // Erasing can use up the whole text, and below(0) would then divide by zero.
        for (int i = 0; i < mutations && !text.empty(); i++) {
            const size_t at = (size_t)below((int)text.size());
            switch (below(3)) {
            case 0:
                // The literal holds 15 characters, so below(15) reaches each of them but not the
                // terminating NUL.
                text[at] = "/{} \r\n0adefix\xA0\t"[below(15)];
                break;
            case 1:
                text.insert(at, pick(kInserts));
                break;
            default:
                // Takes out 1 to 8 bytes; near the end erase stops at the last byte by itself.
                text.erase(at, (size_t)(1 + below(8)));
                break;
            }
        }
        return text;
    }

private:
    std::mt19937 rng_;
    bool lfOnly_ = false;
};

// What one scan leaves behind. The tests compare all three parts, on refused texts as well as on
// recognised ones.
struct Answer {
    int32_t result;
    ImageInfo info;
    int32_t position;
};

// REFERENCE sets the expected answer, and the other two are each held against it.
enum Scanner { REFERENCE, MODULE, MODULE_PLAINLY };

// The module's scan with its expansion's memory turned off: the plain way
// it falls back on must give the same answers. fltInfo's common start
// comes first, as for the module.
int32_t scanPlainly(int32_t handle, ImageInfo *info) {
    // The scan takes the buffer over and frees it, as fltInfo hands it.
    char *statement = (char *)krnAlloc(STATEMENT_BUFFER_SIZE);
    if (statement == nullptr)
        return RC_OUT_OF_MEMORY;
    // The comparison runs only once 30 bytes have arrived, so a shorter text is refused without
    // looking at unread memory. The read also moves the handle, which counts because positions are
    // compared after a refusal too.
    if (krnRead(handle, statement, 30) < 30 || std::memcmp(statement, "%!PS", 4) != 0) {
        // Up to here the buffer still belongs to this function, so this way out must free it;
        // after the hand-over below it must not be touched.
        krnFree(statement);
        return RC_NOT_RECOGNIZED;
    }
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = info;
    return scanPostScriptWith(&request, statement, EXPANSION_PLAIN);
}

// Each scan gets its own fresh handle and record, so none sees what another left. The memory file
// is removed before returning, so the caller's text need only live through the call.
Answer run(const std::string &text, Scanner scanner) {
    kctlMemFileView("mem:oracle.eps", text.data(), (uint32_t)text.size());
    Answer answer{};
    // Filling the whole record with one pattern lets it be compared byte by byte: fields that
    // neither scan writes stay equal, and a write by only one of them shows up.
    std::memset(&answer.info, 0x5A, sizeof answer.info);
    const int32_t handle = krnOpen("mem:oracle.eps", KRN_OPEN_READ, KRN_MODE_READ);
    EXPECT_GE(handle, 0);
    if (scanner == REFERENCE) {
        answer.result = referenceScan(handle, &answer.info);
    } else if (scanner == MODULE_PLAINLY) {
        answer.result = scanPlainly(handle, &answer.info);
    } else {
        InfoRequest request{};
        request.fileHandle = handle;
        request.info = &answer.info;
        answer.result = fltInfo(&request);
        EXPECT_EQ(kctlIsOpen(handle), 1);
    }
    // Has to be asked before the close, while the handle still has a position.
    answer.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    kctlMemFileRemove("mem:oracle.eps");
    return answer;
}

std::string printable(const std::string &text) {
    std::string out;
    // Read as unsigned, so that 0xA0 prints as \xA0; as a negative char it would be widened and
    // print as FFFFFFA0.
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += (char)c;
    }
    return out;
}

struct Family {
    const char *name;
    std::function<std::string(TextMaker &)> make;
    int count;
    int swept;  // texts also run with each allocation failing
};

// GoogleTest finds this by argument type and prints the family's name instead of the raw bytes of
// the struct.
void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

class OracleTest : public ::testing::TestWithParam<Family> {};

TEST_P(OracleTest, SameAnswerAsThePlainScan) {
    const Family &family = GetParam();
    vxtest::KernelLedger ledger;
    int mismatches = 0;
    int recognised = 0;
    // Stops after a few mismatches to keep the output readable. One text can add two, so up to
    // four reports may appear, and stopping early can also make the count of recognised texts fall
    // short.
    for (int i = 0; i < family.count && mismatches < 3; i++) {
        // The seed depends only on the case number, so the number in a failure message is enough
        // to make the same text again.
        TextMaker maker(0x5ca1ab1eu + (uint32_t)i * 7919u);
        const std::string text = family.make(maker);
        const Answer expected = run(text, REFERENCE);
        // Adds 1 for each text the plain scan recognises. The check after the loop wants more than
        // a fiftieth of them: over 400 of 20000, or at least 5 of 200.
        recognised += expected.result == RC_OK;
        for (Scanner scanner : {MODULE, MODULE_PLAINLY}) {
            const Answer got = run(text, scanner);
            const bool same = got.result == expected.result && got.position == expected.position &&
                              std::memcmp(&got.info, &expected.info, sizeof got.info) == 0;
            if (!same) {
                mismatches++;
                ADD_FAILURE() << "case " << i
                              << (scanner == MODULE_PLAINLY ? ", expanded plainly" : "")
                              << ": result " << got.result << " (plain " << expected.result
                              << "), position " << got.position << " (plain " << expected.position
                              << "), width " << got.info.width << " (plain " << expected.info.width
                              << ")\n"
                              << printable(text);
            }
        }
    }
    // The texts must reach the operand step often enough to be worth it.
    EXPECT_GT(recognised, family.count / 50);
    ledger.expectSame();
}

// The text behind 16 definitions of names it never uses, so that any
// definition of its own takes the expansion's memory beyond what is held in
// place: a failure there leaves the rest of the scan to the plain way.
std::string behindUnusedDefinitions(const std::string &text) {
    // The definitions go in behind the first line feed, which leaves the opening "%!PS" at the
    // front where the scan's start looks for it. A text without any line feed is returned as it
    // is.
    const size_t firstLineEnd = text.find('\n');
    if (firstLineEnd == std::string::npos)
        return text;
    std::string unused;
    for (int i = 1; i <= 16; i++)
        unused += "/unused" + std::to_string(i) + " " + std::to_string(i) + " def\r\n";
    return text.substr(0, firstLineEnd + 1) + unused + text.substr(firstLineEnd + 1);
}

TEST_P(OracleTest, SameAnswerWhenTheSpeedUpsMemoryFails) {
    const Family &family = GetParam();
    vxtest::KernelLedger ledger;
    int64_t unnoticed = 0;
    // Ends at the first text that fails, unlike the test above, which allows a few.
    for (int i = 0; i < family.swept && !HasFailure(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        // The same seeds as in the test above, so case i starts from the same generated text in
        // both.
        TextMaker maker(0x5ca1ab1eu + (uint32_t)i * 7919u);
        const std::string text = behindUnusedDefinitions(family.make(maker));
        vxtest::putMemFile("mem:oracle-sweep.eps", text);
        const InfoSweepTally tally = sweepInfoAllocations("mem:oracle-sweep.eps");
        // Summed over the family and checked after the loop against a twentieth of the texts: 4000
        // need more than 200, while for 6 the division gives 0 and a single one is enough.
        unnoticed += tally.unnoticed;
        if (HasFailure())
            ADD_FAILURE() << printable(text);
    }
    kctlMemFileRemove("mem:oracle-sweep.eps");
    // The sweep proves something only where the expansion's memory was
    // asked for, which takes a call of a procedure defined in the text.
    EXPECT_GT(unnoticed, family.swept / 20);
    ledger.expectSame();
}

// The first number is how many texts are compared, the second how many of them are swept. A
// substitution_limit text has at least 490 definitions, each with a block of its own to fail, so
// even six texts make a long sweep.
const Family kFamilies[] = {
    {"mixed_statements", [](TextMaker &m) { return m.text(); }, 20000, 4000},
    {"procedure_chains", [](TextMaker &m) { return m.chainText(); }, 1000, 100},
    {"substitution_limit", [](TextMaker &m) { return m.limitText(); }, 200, 6},
    {"mutated_fixtures", [](TextMaker &m) { return m.mutatedText(); }, 5000, 3000},
};

INSTANTIATE_TEST_SUITE_P(Generated, OracleTest, ::testing::ValuesIn(kFamilies), vxtest::CaseName());

}  // namespace
