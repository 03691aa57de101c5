#include "raster/row_layout.h"

bool rowLayoutFor(int32_t bitsPerPixel, int32_t width, RowLayout *layout) {
    switch (bitsPerPixel) {
    case 1: *layout = {(width + 7) / 8, 2, 255}; return true;   // black and white
    case 4: *layout = {(width + 1) / 2, 16, 17}; return true;   // 0 to 255, as PostScript shows them
    case 8: *layout = {width, 256, 1}; return true;
    case 24: *layout = {3 * width, 0, 0}; return true;
    case 32: *layout = {4 * width, 0, 0}; return true;
    default: return false;
    }
}

void fillGreyPalette(RgbQuad *palette, const RowLayout *layout) {
    for (int32_t i = 0; i < layout->paletteSize; ++i) {
        uint8_t grey = (uint8_t)(i * layout->greyStep);
        palette[i].rgbRed = grey;
        palette[i].rgbGreen = grey;
        palette[i].rgbBlue = grey;
    }
}
