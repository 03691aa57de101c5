// What the host gets of a TIFF picture that libtiff reads: its first
// directory's samples and their meaning, settled to one of the bitmap
// depths hosts know (1, 4, 8, 24 or 32 bits), and checked so far that every
// strip or tile the picture needs lies inside the file.
//
//   grey (min-is-black, min-is-white)  1, 4 and 8 bits as they are; 2, 3,
//       5 to 7 and 9 to 16 bits scaled to 8; a grey ramp, falling for
//       min-is-white (the samples stay as stored)
//   palette                            1, 4 and 8 bits as they are; 2 bits
//       as 4, 3 and 5 to 7 as 8 (the indices stay); the file's colour map
//   RGB                                24 bits, samples scaled to 8
//   CMYK (separated, CMYK inks)        32 bits, samples scaled to 8
//
// Extra samples (alpha and the like) are dropped. Anything else (signed or
// floating-point samples, YCbCr, Lab, codecs libtiff was built without) is
// not read.
#pragma once

#include <stdint.h>

#include "standin/tiff/tiff_client.h"

enum TiffKind { TIFF_KIND_GREY, TIFF_KIND_PALETTE, TIFF_KIND_RGB, TIFF_KIND_CMYK };

struct TiffPicture {
    TiffClient *client;
    uint32_t width;
    uint32_t height;
    TiffKind kind;
    bool minIsWhite;           // grey only
    uint16_t bitsPerSample;    // 1 to 16 as stored
    uint16_t samplesPerPixel;  // as stored, extra samples included
    bool separatePlanes;       // one plane a sample
    bool tiled;
    uint32_t bandRows;     // rows of one strip or one row of tiles
    uint32_t tileWidth;    // tiled only
    int32_t bitsPerPixel;  // what the host gets: 1, 4, 8, 24 or 32
    uint32_t rowBytes;     // bytes of one delivered row
    uint32_t imageSize;    // bytes in memory, rows padded to 4 bytes
    char compression[16];  // libtiff's name of the codec
};

// Describes the picture libtiff opened. RC_OK for a picture this filter
// delivers, RC_NOT_RECOGNIZED for anything else.
int32_t tiffDescribe(TiffClient *client, TiffPicture *picture);
