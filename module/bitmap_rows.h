// The bytes of one row of a bitmap as a rowSink is handed it: the row's
// bits rounded up to whole bytes, with no fill. The loader and the TIFF
// filter hand rows this long, and every host, the test hosts and the fuzz
// checks included, takes them to be so: hosts see this length; keep it.
#pragma once

#include <stdint.h>

// width and bitsPerPixel 0 or more, each at most 2^31 - 1.
inline int64_t bitmapRowBytes(int64_t width, int64_t bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}
