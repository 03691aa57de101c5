// How a definition statement "/name body def" becomes the text the scan
// stores, and which block that text asks for. The scan stores by these, and
// the fuzz harness tells by them which failed allocations may end a scan
// with RC_OUT_OF_MEMORY, so that the two cannot come to disagree.
#pragma once

#include <stdint.h>
#include <string.h>

// The text of a definition statement of `length` characters: without its
// slash, the "def" and the character in front of it. It starts one
// character into the statement.
inline int32_t definitionTextLength(int32_t length) { return length >= 5 ? length - 5 : 0; }

// The name: the text up to its first blank. A definition without a name is
// not stored.
inline int32_t definitionNameLength(const char *text, int32_t textLength) {
    int32_t nameLength = 0;
    while (nameLength < textLength && text[nameLength] != ' ')
        nameLength++;
    return nameLength;
}

// The text's own block: the text and a terminating zero. It is one of the
// scan's rules, not a speed-up: when it cannot be had, the scan answers
// RC_OUT_OF_MEMORY.
inline uint32_t definitionBlockBytes(int32_t textLength) { return (uint32_t)textLength + 1; }

// "/bd {bind def} bind def" makes "bd" stand for "bind def" from now on:
// the match must be followed by at least two more characters.
inline bool abbreviates(const char *text, int32_t length) {
    for (int32_t p = 0; p + 10 <= length; p++) {
        const char c = text[p];
        if ((c == 'b' && memcmp(text + p, "bind def", 8) == 0) ||
            (c == 'l' && memcmp(text + p, "load def", 8) == 0))
            return true;
    }
    return false;
}
