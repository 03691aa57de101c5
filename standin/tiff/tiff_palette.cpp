#include "standin/tiff/tiff_palette.h"

namespace {

// Grey pictures keep their samples as delivered; a min-is-white picture
// gets a falling ramp instead, so sample 0 shows white.
void greyRamp(const TiffPicture *p, TiffPalette *out) {
    int32_t n = 1 << p->bitsPerPixel;
    int32_t step = 255 / (n - 1);  // 255, 17 or 1: the top sample is white
    for (int32_t i = 0; i < n; i++) {
        uint8_t level = (uint8_t)(i * step);
        if (p->minIsWhite)
            level = (uint8_t)(255 - level);
        out->red[i] = out->green[i] = out->blue[i] = level;
    }
    out->count = n;
}

uint8_t eightBits(uint16_t value, bool wide) {
    if (!wide)
        return (uint8_t)value;
    return (uint8_t)((value * 255u + 32767u) / 65535u);
}

// Maps whose numbers all stay below 256 were written as 8-bit values, as
// some writers do; they are taken as they stand, as libtiff's tools do.
bool colourMap(const TiffPicture *p, TiffPalette *out) {
    uint16_t *red, *green, *blue;
    if (!TIFFGetField(p->client->tif, TIFFTAG_COLORMAP, &red, &green, &blue))
        return false;
    uint32_t n = 1u << p->bitsPerSample;  // libtiff's map has this many entries
    bool wide = false;
    for (uint32_t i = 0; i < n; i++)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
            wide = true;
    for (uint32_t i = 0; i < n; i++) {
        out->red[i] = eightBits(red[i], wide);
        out->green[i] = eightBits(green[i], wide);
        out->blue[i] = eightBits(blue[i], wide);
    }
    for (uint32_t i = n; i < 256; i++)
        out->red[i] = out->green[i] = out->blue[i] = 0;
    out->count = (int32_t)n;
    return true;
}

}  // namespace

bool tiffBuildPalette(const TiffPicture *p, TiffPalette *out) {
    out->count = 0;
    switch (p->kind) {
    case TIFF_KIND_GREY:
        greyRamp(p, out);
        return true;
    case TIFF_KIND_PALETTE:
        return colourMap(p, out);
    default:
        return true;
    }
}
