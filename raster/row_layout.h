// How the loader lays out a decoded row, and the palette it gives the bitmap,
// for each depth it can load. The table of depths is the one list of what
// the loader reads: the host and the fuzz checks ask it too.
#pragma once

#include "module/vxeps.h"

// A depth the loader reads and the palette it gives the bitmap.
struct DepthLayout {
    int32_t bitsPerPixel;
    int32_t paletteSize;  // 0, 2, 16 or 256 grey entries
    int32_t greyStep;     // entry i has red = green = blue = i x greyStep
};

// The depths in increasing order.
extern const DepthLayout LOADABLE_DEPTHS[];
extern const int32_t LOADABLE_DEPTH_COUNT;

// The table's entry for bitsPerPixel, or null for a depth the loader does
// not read.
const DepthLayout *depthLayout(int32_t bitsPerPixel);

struct RowLayout {
    int32_t rowBytes;     // bytes per decoded row
    int32_t paletteSize;  // 0, 2, 16 or 256 grey entries
    int32_t greyStep;     // entry i has red = green = blue = i x greyStep
};

enum { LARGEST_ROW_WIDTH = 536870907 };  // 4 x width + 16 still fits in 32 bits

// False for a depth without a row layout. width lies in 1 .. LARGEST_ROW_WIDTH.
bool rowLayoutFor(int32_t bitsPerPixel, int32_t width, RowLayout *layout);

// Sets red, green and blue of the first paletteSize entries; the reserved
// byte is the host's and stays as it is.
void fillGreyPalette(RgbQuad *palette, const RowLayout *layout);
