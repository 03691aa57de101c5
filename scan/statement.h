// Statement reader of the PostScript scan.
//
// The reader takes a terminator name prepared once per name rather than
// measured on every call, and the scan cuts statements into the in-place
// words of scan/words.h. The copying forms, readStatement and pickWord,
// are the tests' (tests/support/reader_interfaces.h): nothing in the module
// calls them, and the tests hold the reader and the words to them.
#pragma once

#include <stdint.h>

enum {
    // A byte is let through while at most this many characters are stored.
    STATEMENT_LENGTH_LIMIT = 4999,
    // One let-through byte may add a blank, a slash, itself and a zero, so
    // the buffer has room for three characters past the limit and the zero.
    STATEMENT_BUFFER_SIZE = 5003,
};

// A terminator name prepared for the reader: its text and length, and for
// each prefix the length of its longest proper border, so that the reader
// follows how far the stored text's end matches the name one character at
// a time instead of comparing the whole name after every byte.
struct TerminatorMatcher {
    const char *name;       // not zero-terminated; nameLength bytes
    int32_t nameLength;     // 0: no terminator name
    const int32_t *border;  // nameLength entries, or null to compare whole texts
};

// Fills border (nameLength entries) for name; with a null border the
// reader compares the whole name instead.
void prepareTerminator(TerminatorMatcher *matcher, const char *name, int32_t nameLength,
                       int32_t *border);

// Delivers the next statement from the handle into statementBuffer
// (STATEMENT_BUFFER_SIZE bytes), closing definitions at the prepared
// terminator name too. 1: a complete statement; -1: none. After a complete
// statement, *length (unless null) is its length as strlen finds it: a zero
// byte read into it ends it there.
int32_t readStatementWith(int32_t fileHandle, char *statementBuffer,
                          const TerminatorMatcher *terminator, int32_t *length = nullptr);
