// 8-bit grey from any host picture, one row at a time, in integer
// arithmetic so that every platform gives the same values.
#include "host/grey_conversion.h"

#include <string.h>

namespace {

// What beginGreyConversion makes and endGreyConversion releases.
struct Conversion {
    Bitmap converted;
    std::vector<uint8_t> row;
};

uint32_t scaleTo255(uint32_t v, uint32_t maxval) {
    return (v * 255u + maxval / 2) / maxval;
}

uint32_t luma(uint32_t r, uint32_t g, uint32_t b) {
    return (299u * r + 587u * g + 114u * b + 500u) / 1000u;
}

const Picture *pictureOf(const Bitmap *bitmap) {
    return bitmap ? reinterpret_cast<const Picture *>(bitmap->hostReserved[0]) : nullptr;
}

}  // namespace

void bindBitmap(Bitmap &bitmap, const Picture &picture, int32_t rowOrder) {
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = (int32_t)picture.width;
    bitmap.height = (int32_t)picture.height;
    switch (picture.kind) {
    case PictureKind::Bilevel: bitmap.bitsPerPixel = 1; break;
    case PictureKind::Grey: bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 16 : 8; break;
    case PictureKind::Rgb: bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 48 : 24; break;
    case PictureKind::Cmyk: bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 64 : 32; break;
    }
    bitmap.rowOrder = rowOrder;
    bitmap.hostReserved[0] = reinterpret_cast<HostWord>(&picture);
}

uint8_t greyOf(const Picture &p, uint32_t y, uint32_t x) {
    switch (p.kind) {
    case PictureKind::Bilevel:
        return p.sample(y, x, 0) ? 0 : 255;
    case PictureKind::Grey:
        return (uint8_t)scaleTo255(p.sample(y, x, 0), p.maxval);
    case PictureKind::Rgb:
        return (uint8_t)luma(scaleTo255(p.sample(y, x, 0), p.maxval),
                             scaleTo255(p.sample(y, x, 1), p.maxval),
                             scaleTo255(p.sample(y, x, 2), p.maxval));
    case PictureKind::Cmyk: {
        uint32_t k = 255 - scaleTo255(p.sample(y, x, 3), p.maxval);
        uint32_t rgb[3];
        for (uint32_t i = 0; i < 3; ++i)
            rgb[i] = ((255 - scaleTo255(p.sample(y, x, i), p.maxval)) * k + 127) / 255;
        return (uint8_t)luma(rgb[0], rgb[1], rgb[2]);
    }
    }
    return 0;
}

int32_t VX_CALL beginGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap,
                                    int32_t outBitsPerPixel, uint32_t *, uint8_t **rowBuffer,
                                    int32_t, HostWord, HostWord, HostWord *conversionHandle) {
    const Picture *picture = pictureOf(bitmap);
    if (!picture || !convertedBitmap || !rowBuffer || !conversionHandle) return RC_BAD_FORMAT;
    if (outBitsPerPixel != 8) return RC_UNSUPPORTED_DEPTH;
    Conversion *c = new Conversion();
    memset(&c->converted, 0, sizeof c->converted);
    c->converted.width = bitmap->width;
    c->converted.height = bitmap->height;
    c->converted.bitsPerPixel = 8;
    c->converted.rowOrder = bitmap->rowOrder;
    c->row.resize(picture->width ? picture->width : 1);
    *convertedBitmap = &c->converted;
    *rowBuffer = c->row.data();
    *conversionHandle = reinterpret_cast<HostWord>(c);
    return 1;
}

int32_t VX_CALL endGreyConversion(Bitmap *, Bitmap **convertedBitmap, uint32_t *,
                                  uint8_t **rowBuffer, HostWord *conversionHandle) {
    if (conversionHandle) {
        delete reinterpret_cast<Conversion *>(*conversionHandle);
        *conversionHandle = 0;
    }
    if (convertedBitmap) *convertedBitmap = nullptr;
    if (rowBuffer) *rowBuffer = nullptr;
    return 1;
}

int32_t VX_CALL convertGreyRow(Bitmap *bitmap, Bitmap *, uint8_t *rowBuffer, int32_t row,
                               int32_t, uint32_t, HostWord, HostWord) {
    const Picture *picture = pictureOf(bitmap);
    if (!picture || !rowBuffer || row < 0 || (uint32_t)row >= picture->height) return RC_BAD_FORMAT;
    for (uint32_t x = 0; x < picture->width; ++x) rowBuffer[x] = greyOf(*picture, (uint32_t)row, x);
    return 1;
}
