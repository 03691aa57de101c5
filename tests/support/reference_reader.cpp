// The statement reader written step by step as its rules read, with the
// terminator name compared whole after every stored byte: the oracle for
// the module's reader. Where its lines read like scan/statement.cpp's (the
// reader's state, below), they stand twice on purpose: an oracle that
// shared the module's code would agree with any fault in it.
#include "reference_reader.h"

#include <cstring>

#include "module/kernel.h"
#include "scan/statement.h"

using std::memcmp;

namespace {

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t referenceReadStatement(int32_t fileHandle, char *statementBuffer,
                               const char *terminatorName) {
    // The same state as the module's reader, kept apart from it on purpose.
    char *const buffer = statementBuffer;
    int32_t storedCount = 0;
    int32_t openSlashes = 0;
    bool slashPending = false;
    bool blankPending = false;
    int32_t braceDepth = 0;
    bool sawLetter = false;
    int32_t blanksInserted = 0;
    int32_t lastSlashAt = 0;
    const int32_t terminatorLength = (int32_t)strlen(terminatorName);

    for (;;) {
        // Bytes are classed as signed: 0x80 to 0xFF are neither letters nor
        // digits and count as control bytes in the look-ahead.
        signed char byte;
        if (krnRead(fileHandle, &byte, 1) != 1)
            return -1;
        if (storedCount > STATEMENT_LENGTH_LIMIT)
            return -1;
        const int c = byte;
        if (isLetter(c))
            sawLetter = true;

        if (c == '/') {
            openSlashes += 1;
            lastSlashAt = storedCount;
            slashPending = true;
            continue;
        }
        if (c == '{') {
            braceDepth += 1;
            continue;
        }
        if (c == '}') {
            braceDepth -= 1;
            continue;
        }
        if ((c == ' ' || c == '\t') && storedCount > 0) {
            blankPending = true;
            continue;
        }
        if (c == '\r') {
            if (openSlashes > 0)
                blankPending = true;
            signed char next;
            if (krnRead(fileHandle, &next, 1) != 1 || next != '\n')
                return -1;
            if (openSlashes > 0)
                continue;
            if (sawLetter) {
                buffer[storedCount] = 0;
                return 1;
            }
            continue;
        }
        if (c == '\n') {
            if (openSlashes > 0) {
                blankPending = true;
                continue;
            }
            if (sawLetter) {
                buffer[storedCount] = 0;
                return 1;
            }
            continue;
        }

        // An ordinary byte. A pending blank waits while nothing is stored.
        if (blankPending && storedCount > 0) {
            buffer[storedCount++] = ' ';
            blankPending = false;
            blanksInserted += 1;
        }
        if (slashPending) {
            buffer[storedCount++] = '/';
            // A slash in front of a digit, as in a date, opens nothing.
            if (isDigit(c))
                openSlashes -= 1;
        }
        buffer[storedCount++] = (char)byte;
        slashPending = false;
        buffer[storedCount] = 0;

        if ((braceDepth == 0 || lastSlashAt > 0) && storedCount >= 3 &&
            buffer[storedCount - 3] == 'd' && buffer[storedCount - 2] == 'e' &&
            buffer[storedCount - 1] == 'f' && openSlashes > 0) {
            openSlashes -= 1;
        } else if (braceDepth == 0 && terminatorLength > 0 && terminatorLength < storedCount &&
                   openSlashes > 0 &&
                   memcmp(buffer + storedCount - terminatorLength, terminatorName,
                          (size_t)terminatorLength) == 0) {
            // "/im /image bd": two inserted blanks close both slashes.
            if (blanksInserted == 2)
                openSlashes = 0;
            else
                openSlashes -= 1;
        } else {
            continue;
        }
        if (openSlashes != 0)
            continue;

        // The name is closed. A printable byte next ends the statement and
        // stays unread; a control byte lets it run on.
        signed char ahead;
        if (krnRead(fileHandle, &ahead, 1) != 1)
            return -1;
        krnSeek(fileHandle, -1, KRN_SEEK_CUR);
        if (ahead < 0x20)
            continue;
        buffer[storedCount] = 0;
        return 1;
    }
}
