// The statement reader and the word picker.
//
// The reader takes one byte per krnRead and keeps no buffer of its own: the
// kernel's file position is always exactly the reader's, which is what lets
// the hex loader start on the samples right behind the image statement.
#include "scan/statement.h"

#include <string.h>

#include "module/kernel.h"

namespace {

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Follows how much of the terminator name the stored text ends in.
struct TerminatorProgress {
    const TerminatorMatcher *matcher;
    int32_t matched;

    void advance(char c) {
        const TerminatorMatcher *m = matcher;
        if (m->border == nullptr || m->nameLength == 0)
            return;
        while (matched > 0 && (matched == m->nameLength || m->name[matched] != c))
            matched = m->border[matched - 1];
        if (m->name[matched] == c)
            matched += 1;
    }

    // Whether the stored text (storedCount characters) ends in the name.
    bool endsText(const char *text, int32_t storedCount) const {
        const TerminatorMatcher *m = matcher;
        if (m->border != nullptr)
            return matched == m->nameLength;
        int32_t length = m->nameLength;
        return text[storedCount - 1] == m->name[length - 1] &&
               memcmp(text + storedCount - length, m->name, (size_t)length) == 0;
    }
};

}  // namespace

void prepareTerminator(TerminatorMatcher *matcher, const char *name, int32_t nameLength,
                       int32_t *border) {
    matcher->name = name;
    matcher->nameLength = nameLength;
    matcher->border = border;
    if (nameLength == 0)
        return;
    border[0] = 0;
    int32_t k = 0;
    for (int32_t i = 1; i < nameLength; i++) {
        while (k > 0 && name[i] != name[k])
            k = border[k - 1];
        if (name[i] == name[k])
            k += 1;
        border[i] = k;
    }
}

int32_t readStatementWith(int32_t fileHandle, char *statementBuffer,
                          const TerminatorMatcher *terminator) {
    char *const buffer = statementBuffer;
    int32_t storedCount = 0;
    int32_t openSlashes = 0;
    bool slashPending = false;
    bool blankPending = false;
    int32_t braceDepth = 0;
    bool sawLetter = false;
    int32_t blanksInserted = 0;
    int32_t lastSlashAt = 0;
    TerminatorProgress progress = {terminator, 0};
    const int32_t terminatorLength = terminator->nameLength;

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
            progress.advance(' ');
            blankPending = false;
            blanksInserted += 1;
        }
        if (slashPending) {
            buffer[storedCount++] = '/';
            progress.advance('/');
            // A slash in front of a digit, as in a date, opens nothing.
            if (isDigit(c))
                openSlashes -= 1;
        }
        buffer[storedCount++] = (char)byte;
        progress.advance((char)byte);
        slashPending = false;
        buffer[storedCount] = 0;

        if ((braceDepth == 0 || lastSlashAt > 0) && storedCount >= 3 &&
            buffer[storedCount - 3] == 'd' && buffer[storedCount - 2] == 'e' &&
            buffer[storedCount - 1] == 'f' && openSlashes > 0) {
            openSlashes -= 1;
        } else if (braceDepth == 0 && terminatorLength > 0 && terminatorLength < storedCount &&
                   openSlashes > 0 && progress.endsText(buffer, storedCount)) {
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

int32_t readStatement(int32_t fileHandle, char *statementBuffer, const char *terminatorName) {
    TerminatorMatcher matcher = {terminatorName, (int32_t)strlen(terminatorName), nullptr};
    return readStatementWith(fileHandle, statementBuffer, &matcher);
}

int32_t pickWord(const char *text, char *word, int32_t n) {
    const int32_t length = (int32_t)strlen(text);
    if (n == -1) {
        if (length == 0)
            return 1;
        // Index 0 is never taken for a separator.
        int32_t k = length - 1;
        while (k >= 1 && text[k] != ' ')
            k -= 1;
        const char *start = k >= 1 ? text + k + 1 : text;
        size_t count = (size_t)(text + length - start);
        memmove(word, start, count);
        word[count] = 0;
        return 1;
    }
    if (length == 0)
        return -1;
    int32_t counter = 1;
    int32_t j = 0;
    for (;;) {
        if (counter == n) {
            int32_t end = j;
            while (end < length && text[end] != ' ')
                end += 1;
            memmove(word, text + j, (size_t)(end - j));
            word[end - j] = 0;
            return 1;
        }
        if (text[j] == ' ')
            counter += 1;
        j += 1;
        if (j >= length)
            return -1;
    }
}
