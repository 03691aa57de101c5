#include "raster/decimal_text.h"

char *putUnsigned(char *out, uint64_t value) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

char *putSigned(char *out, int64_t value) {
    if (value < 0) {
        *out++ = '-';
        return putUnsigned(out, 0 - (uint64_t)value);
    }
    return putUnsigned(out, (uint64_t)value);
}

char *putText(char *out, const char *text) {
    while (*text)
        *out++ = *text++;
    return out;
}
