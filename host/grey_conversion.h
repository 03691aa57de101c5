// The host's conversion routines for fltSave: they turn the host bitmap,
// whatever its kind, into rows of 8-bit grey.
#pragma once

#include <string>
#include <vector>

#include "host/netpbm_read.h"
#include "module/vxeps.h"

// What the host bitmap stands for during a save: the picture's rows, read
// from its file as the conversion asks for them, and the first thing that
// went wrong reading them.
struct PictureSource {
    NetpbmRows rows;
    bool bottomUp = false;       // bitmap row r is picture row height-1-r
    std::vector<uint8_t> scale;  // sample value to grey, made by beginGreyConversion
    std::string error;
};

// Makes `bitmap` describe the picture of `source` and carry it for the
// conversion routines. `rowOrder` 2 says the bitmap stores the picture's
// rows bottom row first.
void bindBitmap(Bitmap &bitmap, PictureSource &source, int32_t rowOrder);

// Grey values, 0 to 255, of one row of samples held as `picture` says:
// - grey: v × 255 / maxval, rounded half up;
// - colour: each sample scaled so first, then (299 R + 587 G + 114 B) / 1000,
//   rounded half up (BT.601 luma);
// - CMYK: each of R, G, B is (255 − C) × (255 − K) / 255 on scaled samples,
//   rounded half up, then the luma above;
// - PBM: 1 (black) gives 0, 0 gives 255.
// `scale` maps every sample value to 0..255 (65536 entries for 2-byte
// samples, 256 otherwise); makeScaleTable fills it.
void makeScaleTable(const Picture &picture, uint8_t *scale);
void greyRow(const Picture &picture, const uint8_t *scale, const uint8_t *samples, uint8_t *grey);

int32_t VX_CALL beginGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap,
                                    int32_t outBitsPerPixel, uint32_t *flags, uint8_t **rowBuffer,
                                    int32_t one, HostWord optionA, HostWord optionB,
                                    HostWord *conversionHandle);
int32_t VX_CALL endGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap, uint32_t *flags,
                                  uint8_t **rowBuffer, HostWord *conversionHandle);
int32_t VX_CALL convertGreyRow(Bitmap *bitmap, Bitmap *convertedBitmap, uint8_t *rowBuffer,
                               int32_t row, int32_t one, uint32_t flags, HostWord optionA,
                               HostWord optionB);
