// In-place words, counted exactly as pickWord counts them.
#include "scan/words.h"

#include <string.h>

TextSpan lastWord(const char *text, int32_t length, int32_t *blankAt) {
    int32_t k = length - 1;
    while (k >= 1 && text[k] != ' ')
        k -= 1;
    if (k >= 1) {
        *blankAt = k;
        return TextSpan{text + k + 1, length - k - 1};
    }
    *blankAt = -1;
    return TextSpan{text, length};
}

bool wordAt(const char *text, int32_t length, int32_t n, TextSpan *word) {
    if (n < 1 || length == 0)
        return false;
    // Word n begins right behind the (n - 1)-th blank; the empty word
    // behind a final blank is not found.
    int32_t j = 0;
    for (int32_t counter = 1; counter < n; counter++) {
        const void *blank = memchr(text + j, ' ', (size_t)(length - j));
        if (blank == nullptr)
            return false;
        j = (int32_t)((const char *)blank - text) + 1;
        if (j >= length)
            return false;
    }
    const void *end = memchr(text + j, ' ', (size_t)(length - j));
    int32_t stop = end != nullptr ? (int32_t)((const char *)end - text) : length;
    *word = TextSpan{text + j, stop - j};
    return true;
}
