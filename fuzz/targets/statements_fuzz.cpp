// readStatement and pickWord over any bytes. A fault plan comes first
// (fuzz/faults.h: reads that end, fail or fall short at a position, for
// both readers alike). Then the low four bits of the next byte give the
// length (0 to 15) of the terminator name that follows it; the rest is the
// file. Bit 4 picks the reader with a prepared terminator
// (readStatementWith) over the one that takes the name.
//
// Call by call, the reader is compared with the plain reader of the scan's
// tests (tests/support/reference_reader.cpp): the same result, the same buffer
// byte for byte and the handle in the same place.
//
// The statement buffer and every word buffer are heap blocks of exactly the
// size the reader and the word picker are promised, so that a store past
// their end shows under the sanitizers. Each statement is checked for what
// the reader never stores (braces, line ends) and its words against the
// blank-separated pieces of its text.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/faults.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "scan/statement.h"
#include "tests/support/reader_interfaces.h"
#include "tests/support/reference_reader.h"

namespace {

const char kInputName[] = "mem:statements-input";

void checkStatement(const char *buffer) {
    FUZZ_CHECK(memchr(buffer, 0, STATEMENT_BUFFER_SIZE) != nullptr,
               "a statement without its terminating zero");
    size_t length = strlen(buffer);
    for (size_t i = 0; i < length; ++i) {
        char c = buffer[i];
        FUZZ_CHECK(c != '{' && c != '}' && c != '\r' && c != '\n',
                   "a statement holds byte 0x%02x at %zu", static_cast<unsigned char>(c), i);
    }
}

// Checks pickWord against the pieces of text between blanks.
void checkWords(const char *text) {
    const size_t length = strlen(text);
    std::vector<char> word(length + 1);
    // Word buffers are given exactly what they are promised.
    char *exact = static_cast<char *>(malloc(length + 1));
    FUZZ_CHECK(exact != nullptr, "out of memory in the harness");

    size_t start = 0;
    int32_t n = 1;
    for (;; ++n) {
        const char *blank = static_cast<const char *>(memchr(text + start, ' ', length - start));
        size_t end = blank != nullptr ? static_cast<size_t>(blank - text) : length;
        bool present = start < length;  // the empty piece behind a final blank is no word
        memset(exact, 0x5A, length + 1);
        int32_t found = pickWord(text, exact, n);
        if (!present) {
            FUZZ_CHECK(found == -1, "word %d found behind the end", n);
            FUZZ_CHECK(static_cast<unsigned char>(exact[0]) == 0x5A,
                       "word %d written although not found", n);
            break;
        }
        FUZZ_CHECK(found == 1, "word %d not found", n);
        FUZZ_CHECK(strlen(exact) == end - start && memcmp(exact, text + start, end - start) == 0,
                   "word %d is not the piece between blanks", n);
        if (blank == nullptr) {
            FUZZ_CHECK(pickWord(text, exact, n + 1) == -1, "a word after the last one");
            break;
        }
        start = end + 1;
    }
    FUZZ_CHECK(pickWord(text, exact, 0) == -1 && pickWord(text, exact, -2) == -1,
               "word 0 or word -2 found");

    // The last word: behind the highest blank at index 1 or above.
    memset(exact, 0x5A, length + 1);
    FUZZ_CHECK(pickWord(text, exact, -1) == 1, "no last word");
    if (length == 0) {
        FUZZ_CHECK(static_cast<unsigned char>(exact[0]) == 0x5A,
                   "last word of an empty text written");
    } else {
        size_t from = 0;
        for (size_t k = length - 1; k >= 1; --k)
            if (text[k] == ' ') {
                from = k + 1;
                break;
            }
        FUZZ_CHECK(strcmp(exact, text + from) == 0, "the last word is not the text's tail");
    }
    free(exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize) {
    if (inputSize < fuzzrun::FAULT_BYTES + 1)
        return 0;
    const fuzzrun::FaultPlan plan =
        fuzzrun::readFaultPlan(input, fuzzrun::faultBit(fuzzrun::FAULT_READS_END) |
                                          fuzzrun::faultBit(fuzzrun::FAULT_READS_FAIL) |
                                          fuzzrun::faultBit(fuzzrun::FAULT_READ_SHORT));
    const uint8_t *data = input + fuzzrun::FAULT_BYTES;
    const size_t size = inputSize - fuzzrun::FAULT_BYTES;
    size_t nameLength = data[0] % 16;
    if (size < 1 + nameLength)
        return 0;
    char terminator[16];
    memcpy(terminator, data + 1, nameLength);
    terminator[nameLength] = '\0';
    const uint8_t *file = data + 1 + nameLength;
    const size_t fileSize = size - 1 - nameLength;
    kctlReset();
    kctlMemFileView(kInputName, file, static_cast<uint32_t>(fileSize));

    fuzzrun::RunLedger ledger;
    fuzzrun::ReadGuard *guard =
        new fuzzrun::ReadGuard(4 * static_cast<int64_t>(fileSize) + 128, "readStatement");
    fuzzrun::ReadFault fault;
    if (plan.kind != fuzzrun::FAULT_NONE) {
        fault.kind = plan.kind;
        fault.position = plan.at;
    }
    guard->setFault(fault);
    // Reads that end or fail at a position leave the readers a file cut there.
    const size_t seen = fuzzrun::bytesBeforeFault(fault, fileSize);
    int32_t handle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
    int32_t plainHandle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0 && plainHandle >= 0, "the harness could not open its input");
    char *buffer = static_cast<char *>(malloc(STATEMENT_BUFFER_SIZE));
    char *plain = static_cast<char *>(malloc(STATEMENT_BUFFER_SIZE));
    FUZZ_CHECK(buffer != nullptr && plain != nullptr, "out of memory in the harness");
    memset(buffer, '#', STATEMENT_BUFFER_SIZE);
    memset(plain, '#', STATEMENT_BUFFER_SIZE);
    buffer[0] = plain[0] = '\0';  // what a call that stores nothing leaves
    const bool prepared = (data[0] & 0x10) != 0;
    int32_t border[16];
    TerminatorMatcher matcher;
    prepareTerminator(&matcher, terminator, static_cast<int32_t>(strlen(terminator)), border);

    int32_t position = 0;
    size_t statements = 0;
    for (;;) {
        int32_t result = prepared ? readStatementWith(handle, buffer, &matcher)
                                  : readStatement(handle, buffer, terminator);
        int32_t expected = referenceReadStatement(plainHandle, plain, terminator);
        FUZZ_CHECK(result == 1 || result == -1, "readStatement answered %d", result);
        int32_t now = krnSeek(handle, 0, KRN_SEEK_CUR);
        int32_t plainNow = krnSeek(plainHandle, 0, KRN_SEEK_CUR);
        FUZZ_CHECK(
            result == expected && now == plainNow &&
                memcmp(buffer, plain, STATEMENT_BUFFER_SIZE) == 0,
            "statement %zu: result %d at %d, \"%.60s\"; the plain reader %d at %d, \"%.60s\"",
            statements + 1, result, now, buffer, expected, plainNow, plain);
        checkStatement(buffer);
        checkWords(buffer);
        if (result != 1)
            break;
        // Every complete statement consumes at least one byte.
        FUZZ_CHECK(now > position, "a statement that read nothing (position %d)", now);
        FUZZ_CHECK(fuzzrun::standsBehindStatement(file, seen, now),
                   "a statement ends at %d, neither behind a line feed nor on a printable byte",
                   now);
        position = now;
        FUZZ_CHECK(++statements <= fileSize, "more statements than bytes");
    }
    free(plain);
    krnClose(plainHandle);
    free(buffer);
    krnClose(handle);
    guard->clearFault();
    delete guard;
    // One read a byte, and a read and a seek back after each closing word.
    // Both readers: one read a byte, and a read and a seek back after each
    // closing word.
    ledger.close(fileSize, 6, 128 + 2 * static_cast<int64_t>(statements), "readStatement");
    kctlMemFileRemove(kInputName);
    return 0;
}
