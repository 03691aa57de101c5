// Operand words: "[100" and "100]" stand for 100, "-50" and "1.5" for
// nothing the scan can use.
#include "scan/operand.h"

int32_t parseOperand(TextSpan word) {
    int32_t value = 0;
    for (int32_t i = 0; i < word.length; i++) {
        const char c = word.text[i];
        if (c == '[' || c == ']')
            continue;
        if (c < '0' || c > '9')
            return -1;
        const int32_t digit = c - '0';
        if (value > (INT32_MAX - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}
