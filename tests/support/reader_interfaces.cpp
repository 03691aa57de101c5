#include "reader_interfaces.h"

#include <string.h>

#include "scan/statement.h"

int32_t readStatement(int32_t fileHandle, char *statementBuffer, const char *terminatorName) {
    TerminatorMatcher matcher = {terminatorName, (int32_t)strlen(terminatorName), nullptr};
    return readStatementWith(fileHandle, statementBuffer, &matcher, nullptr);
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
