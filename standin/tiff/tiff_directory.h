// The description of a baseline TIFF picture, read from the file's header
// and its first image directory, and checked so far that every strip the
// picture needs lies inside the file.
#pragma once

#include <stdint.h>

#include "standin/tiff/tiff_file.h"

// A field of the directory as it stands there: the value is either inline
// (in these four bytes) or at the offset they hold.
struct TiffField {
    bool present;
    uint16_t type;
    uint32_t count;
    uint8_t value[4];
};

enum {
    TIFF_COMPRESSION_NONE = 1,
    TIFF_COMPRESSION_PACKBITS = 32773,
    TIFF_PHOTOMETRIC_MIN_IS_WHITE = 0,
    TIFF_PHOTOMETRIC_MIN_IS_BLACK = 1,
    TIFF_PHOTOMETRIC_RGB = 2,
    TIFF_PHOTOMETRIC_PALETTE = 3,
};

struct TiffPicture {
    TiffFile file;
    uint32_t width;
    uint32_t height;
    int32_t bitsPerPixel;     // 1, 4, 8 or 24
    uint32_t photometric;     // TIFF_PHOTOMETRIC_*
    uint32_t compression;     // TIFF_COMPRESSION_*
    uint32_t rowsPerStrip;    // at most height
    uint32_t stripCount;
    uint32_t rowBytes;        // bytes of one row, as stored and as delivered
    uint32_t imageSize;       // bytes in memory, rows padded to 4 bytes
    TiffField stripOffsets;
    TiffField stripByteCounts;  // may be absent for uncompressed strips
    TiffField colorMap;         // palette pictures only
};

// Reads the description from the file behind the handle. RC_OK for a
// picture this filter decodes, RC_NOT_RECOGNIZED for anything else (not a
// TIFF, a kind of TIFF it does not read, or one that contradicts itself),
// RC_OUT_OF_MEMORY when the kernel had no memory for the directory.
int32_t tiffReadPicture(int32_t handle, TiffPicture *picture);

// The index-th number of an integer field (BYTE, SHORT or LONG). False
// when the field has no such number or it does not lie inside the file.
bool tiffFieldValue(const TiffPicture *picture, const TiffField *field, uint32_t index,
                    uint32_t *out);

// Where a strip lies, how many bytes it has and how many rows it holds.
// False when the strip's numbers cannot be had or leave the file.
bool tiffStripExtent(const TiffPicture *picture, uint32_t strip, uint32_t *offset,
                     uint32_t *byteCount, uint32_t *rows);
