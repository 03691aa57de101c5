// The statement reader.
//
// The reader takes one byte per krnRead and keeps no buffer of its own: the
// kernel's file position is always exactly the reader's, which is what lets
// the hex loader start on the samples right behind the image statement.
#include "scan/statement.h"

#include <string.h>

#include "module/kernel.h"

namespace {

// What each byte is to the reader. Bytes are classed as signed: 0x80 to
// 0xFF are neither letters nor digits, and the look-ahead counts them as
// control bytes.
enum ByteClass : uint8_t {
    BYTE_ORDINARY,
    BYTE_LETTER,
    BYTE_DIGIT,
    BYTE_ZERO,  // ordinary, but the statement reads as ending there
    BYTE_SLASH,
    BYTE_OPEN_BRACE,
    BYTE_CLOSE_BRACE,
    BYTE_SEPARATOR,  // blank and tab; ordinary while nothing is stored
    BYTE_RETURN,
    BYTE_LINE_FEED,
};
// The reader's fast tests lean on this order: kind <= BYTE_DIGIT is a byte
// that a word run stores as it comes, kind > BYTE_ZERO one that only the
// rules handle, and the zero, stored but ending the statement, lies between.
static_assert(BYTE_ORDINARY < BYTE_DIGIT && BYTE_LETTER < BYTE_DIGIT &&
                  BYTE_ZERO == BYTE_DIGIT + 1 && BYTE_SLASH > BYTE_ZERO &&
                  BYTE_OPEN_BRACE > BYTE_ZERO && BYTE_CLOSE_BRACE > BYTE_ZERO &&
                  BYTE_SEPARATOR > BYTE_ZERO && BYTE_RETURN > BYTE_ZERO &&
                  BYTE_LINE_FEED > BYTE_ZERO,
              "the word-run classes, then the zero, then the bytes the rules handle");

struct ByteClasses {
    uint8_t of[256];
};

constexpr ByteClasses makeByteClasses() {
    ByteClasses classes = {};
    for (int c = 'a'; c <= 'z'; c++)
        classes.of[c] = BYTE_LETTER;
    for (int c = 'A'; c <= 'Z'; c++)
        classes.of[c] = BYTE_LETTER;
    for (int c = '0'; c <= '9'; c++)
        classes.of[c] = BYTE_DIGIT;
    classes.of[0] = BYTE_ZERO;
    classes.of[(unsigned char)'/'] = BYTE_SLASH;
    classes.of[(unsigned char)'{'] = BYTE_OPEN_BRACE;
    classes.of[(unsigned char)'}'] = BYTE_CLOSE_BRACE;
    classes.of[(unsigned char)' '] = BYTE_SEPARATOR;
    classes.of[(unsigned char)'\t'] = BYTE_SEPARATOR;
    classes.of[(unsigned char)'\r'] = BYTE_RETURN;
    classes.of[(unsigned char)'\n'] = BYTE_LINE_FEED;
    return classes;
}

constexpr ByteClasses kByteClasses = makeByteClasses();

// Follows how much of the terminator name the stored text ends in.
struct TerminatorProgress {
    const TerminatorMatcher *matcher;
    int32_t matched;

    void advance(char c) {
        const TerminatorMatcher *m = matcher;
        while (matched > 0 && (matched == m->nameLength || m->name[matched] != c))
            matched = m->border[matched - 1];
        if (m->name[matched] == c)
            matched += 1;
    }
};

// Stores the rest of a word as it comes: *byte, of class kind (letter,
// digit or ordinary), and the bytes after it, until one of another class
// arrives or, with closesOnF, an "f" that might close a name. That byte
// stays in *byte, unstored, and its class is returned; -1 when no byte came
// or too many are stored. With following, every byte stored is also taken
// into the terminator name's match. The loop does nothing else, so that on
// 32-bit x86 all it keeps stays in registers across the krnRead calls;
// whether a letter came is left to the caller.
template <bool closesOnF, bool following>
inline int32_t storeRun(int32_t fileHandle, char *buffer, int32_t *storedCount, uint8_t *byte,
                        int32_t kind, TerminatorProgress *progress) {
    int32_t stored = *storedCount;
    uint8_t c = *byte;
    while (!(closesOnF && c == 'f')) {
        buffer[stored++] = (char)c;
        if (following)
            progress->advance((char)c);
        if (krnRead(fileHandle, byte, 1) != 1 || stored > STATEMENT_LENGTH_LIMIT) {
            *storedCount = stored;
            return -1;
        }
        c = *byte;
        kind = kByteClasses.of[c];
        if (kind > BYTE_DIGIT)
            break;
    }
    *storedCount = stored;
    return kind;
}

// The word run, one loop for each way it may end and each way it is
// matched; progress is null when no terminator name is followed.
inline int32_t storeWordRun(int32_t fileHandle, char *buffer, int32_t *storedCount, uint8_t *byte,
                            int32_t kind, bool closesOnF, TerminatorProgress *progress) {
    if (progress == nullptr)
        return closesOnF
                   ? storeRun<true, false>(fileHandle, buffer, storedCount, byte, kind, nullptr)
                   : storeRun<false, false>(fileHandle, buffer, storedCount, byte, kind, nullptr);
    return closesOnF ? storeRun<true, true>(fileHandle, buffer, storedCount, byte, kind, progress)
                     : storeRun<false, true>(fileHandle, buffer, storedCount, byte, kind, progress);
}

bool holdsLetter(const char *text, int32_t length) {
    for (int32_t i = 0; i < length; i++) {
        if (kByteClasses.of[(uint8_t)text[i]] == BYTE_LETTER)
            return true;
    }
    return false;
}

}  // namespace

void prepareTerminator(TerminatorMatcher *matcher, const char *name, int32_t nameLength,
                       int32_t *border) {
    matcher->name = name;
    matcher->nameLength = nameLength;
    matcher->border = border;
    if (nameLength == 0 || border == nullptr)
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
                          const TerminatorMatcher *terminator, int32_t *length) {
    char *const buffer = statementBuffer;
    int32_t storedCount = 0;
    int32_t openSlashes = 0;
    bool slashPending = false;
    bool blankPending = false;
    int32_t braceDepth = 0;
    bool sawLetter = false;
    int32_t blanksInserted = 0;
    int32_t lastSlashAt = 0;
    int32_t firstZeroAt = -1;
    const int32_t terminatorLength = terminator->nameLength;
    const bool following = terminatorLength > 0 && terminator->border != nullptr;
    TerminatorProgress progress = {terminator, 0};

    // Every stored character is followed by a zero; it is written only where
    // the call returns, since nothing reads the buffer before then.
    auto store = [&](char c) {
        buffer[storedCount++] = c;
        if (following)
            progress.advance(c);
    };
    auto fail = [&]() {
        if (storedCount > 0)
            buffer[storedCount] = 0;
        return -1;
    };
    auto complete = [&]() {
        buffer[storedCount] = 0;
        if (length != nullptr)
            *length = firstZeroAt >= 0 ? firstZeroAt : storedCount;
        return 1;
    };

    for (;;) {
        uint8_t byte;
        if (krnRead(fileHandle, &byte, 1) != 1)
            return fail();
        if (storedCount > STATEMENT_LENGTH_LIMIT)
            return fail();
        uint8_t kind = kByteClasses.of[byte];
        if (kind == BYTE_SEPARATOR && storedCount == 0)
            kind = BYTE_ORDINARY;

        // The rest of a word is stored as it comes until a byte needs the
        // rules below: while a slash is open an "f" may close it, and any
        // byte may complete a watched terminator name, so then every byte
        // takes the full path. The byte that stops the run is handled below
        // as if read there.
        const bool inRun = kind <= BYTE_DIGIT && !(blankPending | slashPending) &&
                           !(openSlashes > 0 && braceDepth == 0 && terminatorLength > 0);
        if (inRun) {
            const int32_t runStart = storedCount;
            const int32_t stopped = storeWordRun(fileHandle, buffer, &storedCount, &byte, kind,
                                                 openSlashes > 0, following ? &progress : nullptr);
            if (stopped < 0)
                return fail();
            if (!sawLetter)
                sawLetter = holdsLetter(buffer + runStart, storedCount - runStart);
            kind = (uint8_t)stopped;
        }

        if (kind > BYTE_ZERO) {
            switch (kind) {
            case BYTE_SLASH:
                openSlashes += 1;
                lastSlashAt = storedCount;
                slashPending = true;
                continue;
            case BYTE_OPEN_BRACE:
                braceDepth += 1;
                continue;
            case BYTE_CLOSE_BRACE:
                braceDepth -= 1;
                continue;
            case BYTE_SEPARATOR:
                blankPending = true;
                continue;
            case BYTE_RETURN: {
                if (openSlashes > 0)
                    blankPending = true;
                uint8_t next;
                if (krnRead(fileHandle, &next, 1) != 1 || next != '\n')
                    return fail();
                break;
            }
            default:  // line feed
                if (openSlashes > 0)
                    blankPending = true;
                break;
            }
            // A line end: while a slash is open it is a separator; otherwise
            // it ends a statement that holds a letter.
            if (openSlashes > 0 || !sawLetter)
                continue;
            return complete();
        }

        // An ordinary byte. A pending blank waits while nothing is stored.
        if (kind == BYTE_LETTER)
            sawLetter = true;
        if (blankPending && storedCount > 0) {
            store(' ');
            blankPending = false;
            blanksInserted += 1;
        }
        if (slashPending) {
            store('/');
            // A slash in front of a digit, as in a date, opens nothing.
            if (kind == BYTE_DIGIT)
                openSlashes -= 1;
            slashPending = false;
        }
        if (kind == BYTE_ZERO && firstZeroAt < 0)
            firstZeroAt = storedCount;
        store((char)byte);
        // Both closing rules need an open slash.
        if (openSlashes <= 0)
            continue;

        if (byte == 'f' && (braceDepth == 0 || lastSlashAt > 0) && storedCount >= 3 &&
            buffer[storedCount - 3] == 'd' && buffer[storedCount - 2] == 'e') {
            openSlashes -= 1;
        } else if (braceDepth == 0 && terminatorLength > 0 && terminatorLength < storedCount &&
                   // Without a border (the tests' readStatement, or the scan
                   // when a long name's border could not be had) the name is
                   // compared whole.
                   (following ? progress.matched == terminatorLength
                              : buffer[storedCount - 1] == terminator->name[terminatorLength - 1] &&
                                    memcmp(buffer + storedCount - terminatorLength,
                                           terminator->name, (size_t)terminatorLength) == 0)) {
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
        // stays unread; a control byte, or one of 0x80 and above, lets it
        // run on.
        uint8_t ahead;
        if (krnRead(fileHandle, &ahead, 1) != 1)
            return fail();
        krnSeek(fileHandle, -1, KRN_SEEK_CUR);
        if (ahead < 0x20 || ahead >= 0x80)
            continue;
        return complete();
    }
}
