// The host's conversion routines for fltSave: they turn the host bitmap,
// whatever its kind, into rows of 8-bit grey.
#pragma once

#include "host/picture.h"
#include "module/vxeps.h"

// Makes `bitmap` describe `picture` (bitmap row r is stored picture row r)
// and carry it for the conversion routines. `rowOrder` 2 says the picture's
// rows are stored bottom row first.
void bindBitmap(Bitmap &bitmap, const Picture &picture, int32_t rowOrder);

// The grey value of pixel x of stored row y, 0 to 255:
// - grey: v × 255 / maxval, rounded half up;
// - colour: each sample scaled so first, then (299 R + 587 G + 114 B) / 1000,
//   rounded half up (BT.601 luma);
// - CMYK: each of R, G, B is (255 − C) × (255 − K) / 255 on scaled samples,
//   rounded half up, then the luma above;
// - PBM: 1 (black) gives 0, 0 gives 255.
uint8_t greyOf(const Picture &picture, uint32_t y, uint32_t x);

int32_t VX_CALL beginGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap,
                                    int32_t outBitsPerPixel, uint32_t *flags,
                                    uint8_t **rowBuffer, int32_t one, HostWord optionA,
                                    HostWord optionB, HostWord *conversionHandle);
int32_t VX_CALL endGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap, uint32_t *flags,
                                  uint8_t **rowBuffer, HostWord *conversionHandle);
int32_t VX_CALL convertGreyRow(Bitmap *bitmap, Bitmap *convertedBitmap, uint8_t *rowBuffer,
                               int32_t row, int32_t one, uint32_t flags, HostWord optionA,
                               HostWord optionB);
