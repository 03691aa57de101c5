#include "standin/tiff/tiff_palette.h"

namespace {

// Grey pictures keep their samples as the file has them; a min-is-white
// picture gets a falling ramp instead, so sample 0 shows white.
void greyRamp(const TiffPicture *p, TiffPalette *out) {
    int32_t n = 1 << p->bitsPerPixel;
    int32_t step = 255 / (n - 1);  // 255, 17 or 1: the top sample is white
    for (int32_t i = 0; i < n; i++) {
        uint8_t level = (uint8_t)(i * step);
        if (p->photometric == TIFF_PHOTOMETRIC_MIN_IS_WHITE) level = (uint8_t)(255 - level);
        out->red[i] = out->green[i] = out->blue[i] = level;
    }
    out->count = n;
}

uint8_t eightBits(uint32_t value, bool wide) {
    if (!wide) return (uint8_t)value;
    return (uint8_t)((value * 255u + 32767u) / 65535u);
}

// The colour map holds all reds, then all greens, then all blues, 16 bits
// each. Maps whose numbers all stay below 256 were written as 8-bit values,
// as some writers do; they are taken as they stand, as libtiff does.
bool colourMap(const TiffPicture *p, TiffPalette *out) {
    uint32_t n = 1u << p->bitsPerPixel;
    uint8_t bytes[3 * 256 * 2];
    uint32_t offset = tiffGet32(&p->file, p->colorMap.value);
    if (!tiffFileRead(&p->file, offset, bytes, 3 * n * 2)) return false;
    uint32_t values[3 * 256];
    bool wide = false;
    for (uint32_t i = 0; i < 3 * n; i++) {
        values[i] = tiffGet16(&p->file, bytes + 2 * i);
        if (values[i] > 255) wide = true;
    }
    for (uint32_t i = 0; i < n; i++) {
        out->red[i] = eightBits(values[i], wide);
        out->green[i] = eightBits(values[n + i], wide);
        out->blue[i] = eightBits(values[2 * n + i], wide);
    }
    out->count = (int32_t)n;
    return true;
}

}  // namespace

bool tiffBuildPalette(const TiffPicture *p, TiffPalette *out) {
    out->count = 0;
    switch (p->photometric) {
    case TIFF_PHOTOMETRIC_MIN_IS_WHITE:
    case TIFF_PHOTOMETRIC_MIN_IS_BLACK:
        greyRamp(p, out);
        return true;
    case TIFF_PHOTOMETRIC_PALETTE:
        return colourMap(p, out);
    default:
        return true;
    }
}
