// The colour table a picture of 1, 4 or 8 bits gets: grey ramps for grey
// pictures, the file's own colour map for palette pictures.
#pragma once

#include <stdint.h>

#include "standin/tiff/tiff_picture.h"

struct TiffPalette {
    int32_t count;  // 0 for 24 and 32-bit pictures
    uint8_t red[256], green[256], blue[256];
};

// False when the colour map cannot be had.
bool tiffBuildPalette(const TiffPicture *picture, TiffPalette *palette);
