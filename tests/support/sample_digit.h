// The tests' own reading of a sample text byte, as PostScript's
// readhexstring reads it: 0-9, A-F and a-f are digits with their usual
// values, every other byte is skipped. Written out apart from the module's
// tables, so that the decoder tests and the fuzz targets hold the decoders
// to an independent rule.
#pragma once

#include <stdint.h>

// The digit's value, or -1 for a byte that is skipped.
inline int sampleDigit(uint8_t byte) {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    return -1;
}
