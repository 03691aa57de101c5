/*
 * Finds a bit depth in one table and derives from its entry the row's byte count and the grey ramp
 * that fillGreyPalette writes.
 */
#include "raster/row_layout.h"

#include "module/bitmap_rows.h"

const DepthLayout LOADABLE_DEPTHS[] = {
    {1, 2, 255},  // black and white
    {4, 16, 17},  // 0 to 255, as PostScript shows them
    {8, 256, 1}, {24, 0, 0}, {32, 0, 0},
};
// Counted here because the header declares the array without a bound, so sizeof fails elsewhere.
const int32_t LOADABLE_DEPTH_COUNT = (int32_t)(sizeof LOADABLE_DEPTHS / sizeof LOADABLE_DEPTHS[0]);

const DepthLayout *depthLayout(int32_t bitsPerPixel) {
    for (int32_t i = 0; i < LOADABLE_DEPTH_COUNT; ++i)
        if (LOADABLE_DEPTHS[i].bitsPerPixel == bitsPerPixel)
            return &LOADABLE_DEPTHS[i];
    return nullptr;
}

bool rowLayoutFor(int32_t bitsPerPixel, int32_t width, RowLayout *layout) {
    const DepthLayout *depth = depthLayout(bitsPerPixel);
    // *layout stays unwritten on this path.
    if (depth == nullptr)
        return false;
    // At most 4 x LARGEST_ROW_WIDTH bytes: the count fits 32 bits.
    *layout = {(int32_t)bitmapRowBytes(width, depth->bitsPerPixel), depth->paletteSize,
               depth->greyStep};
    return true;
}

void fillGreyPalette(RgbQuad *palette, const RowLayout *layout) {
    for (int32_t i = 0; i < layout->paletteSize; ++i) {
        // The last entry lands on 255 at each palette depth, as 15 x 17 does, so the cast loses
        // nothing.
        uint8_t grey = (uint8_t)(i * layout->greyStep);
        palette[i].rgbRed = grey;
        palette[i].rgbGreen = grey;
        palette[i].rgbBlue = grey;
    }
}
