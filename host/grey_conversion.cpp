// 8-bit grey from any host picture, one row at a time, in integer
// arithmetic so that every platform gives the same values. Every sample
// goes through a table made once a save, so a row costs a look-up a sample
// (a copy for 8-bit grey of maxval 255).
#include "host/grey_conversion.h"

#include <string.h>

#include <vector>

namespace {

// What beginGreyConversion makes and endGreyConversion releases.
struct Conversion {
    // Handed to the caller through convertedBitmap, so it has to live until endGreyConversion
    // deletes the whole Conversion.
    Bitmap converted;
    // One grey byte a pixel. The caller holds a bare pointer into it, so it must not be resized
    // while the conversion is open.
    std::vector<uint8_t> row;
};

// Adding half of maxval before dividing rounds to nearest: v 7 of maxval 15 gives (1785 + 7) / 15
// = 119. maxval must not be 0; at 65535 the sum still fits 32 bits.
uint32_t scaleTo255(uint32_t v, uint32_t maxval) { return (v * 255u + maxval / 2) / maxval; }

// The weights add up to 1000, so equal samples keep their value and white stays 255; pure red
// gives (76245 + 500) / 1000 = 76.
uint32_t luma(uint32_t r, uint32_t g, uint32_t b) {
    return (299u * r + 587u * g + 114u * b + 500u) / 1000u;
}

// Reads back the pointer bindBitmap stored; a bitmap that was only zeroed gives null, which the
// callers refuse.
PictureSource *sourceOf(const Bitmap *bitmap) {
    return bitmap ? reinterpret_cast<PictureSource *>(bitmap->hostReserved[0]) : nullptr;
}

// Sample `channel` of pixel x of a row.
template <int Bytes>
uint32_t sampleAt(const uint8_t *row, size_t pixel, uint32_t channel) {
    // `pixel` is the index of the pixel's first sample, x times the depth, not x itself.
    if (Bytes == 1)
        return row[pixel + channel];
    // Two-byte samples have the high byte first, whatever the platform: bytes 1 and 2 give 258.
    return ((uint32_t)row[2 * (pixel + channel)] << 8) | row[2 * (pixel + channel) + 1];
}

template <int Bytes>
void greyRowOf(const Picture &p, const uint8_t *scale, const uint8_t *row, uint8_t *grey) {
    const uint32_t width = p.width;
    const size_t depth = p.depth;
    switch (p.kind) {
    // Uses neither the table nor the depth: the row holds one byte a pixel, and nonzero is black.
    case PictureKind::Bilevel:
        for (uint32_t x = 0; x < width; ++x)
            grey[x] = row[x] ? 0 : 255;
        return;
    // Stepping by the depth passes over further channels of the pixel; only the first counts.
    case PictureKind::Grey:
        for (uint32_t x = 0; x < width; ++x)
            grey[x] = scale[sampleAt<Bytes>(row, x * depth, 0)];
        return;
    case PictureKind::Rgb:
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = x * depth;
            grey[x] = (uint8_t)luma(scale[sampleAt<Bytes>(row, at, 0)],
                                    scale[sampleAt<Bytes>(row, at, 1)],
                                    scale[sampleAt<Bytes>(row, at, 2)]);
        }
        return;
    case PictureKind::Cmyk:
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = x * depth;
            // k is the light the black ink lets through. With C 128 and K 55, k is 200 and red is
            // (127 × 200 + 127) / 255 = 100.
            uint32_t k = 255 - scale[sampleAt<Bytes>(row, at, 3)];
            uint32_t rgb[3];
            for (uint32_t i = 0; i < 3; ++i)
                rgb[i] = ((255 - scale[sampleAt<Bytes>(row, at, i)]) * k + 127) / 255;
            grey[x] = (uint8_t)luma(rgb[0], rgb[1], rgb[2]);
        }
        return;
    }
}

}  // namespace

void makeScaleTable(const Picture &p, uint8_t *scale) {
    const uint32_t entries = p.bytesPerSample == 2 ? 65536u : 256u;
    // Values above the maxval never reach the table (the reader refuses
    // them); they are kept in range all the same.
    for (uint32_t v = 0; v < entries; ++v)
        scale[v] = (uint8_t)(v <= p.maxval ? scaleTo255(v, p.maxval) : 255);
}

void greyRow(const Picture &p, const uint8_t *scale, const uint8_t *samples, uint8_t *grey) {
    // With maxval 255 the table maps each value to itself, so the copy gives the same bytes; depth
    // 1 is needed for the samples to lie side by side.
    if (p.kind == PictureKind::Grey && p.bytesPerSample == 1 && p.maxval == 255 && p.depth == 1) {
        memcpy(grey, samples, p.width);
        return;
    }
    if (p.bytesPerSample == 2)
        greyRowOf<2>(p, scale, samples, grey);
    else
        greyRowOf<1>(p, scale, samples, grey);
}

// The bitmap keeps only the address of `source`, which must therefore stay in place and outlive
// the bitmap's use.
void bindBitmap(Bitmap &bitmap, PictureSource &source, int32_t rowOrder) {
    const Picture &picture = source.rows.picture();
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = (int32_t)picture.width;
    bitmap.height = (int32_t)picture.height;
    switch (picture.kind) {
    case PictureKind::Bilevel:
        bitmap.bitsPerPixel = 1;
        break;
    case PictureKind::Grey:
        bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 16 : 8;
        break;
    case PictureKind::Rgb:
        bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 48 : 24;
        break;
    case PictureKind::Cmyk:
        bitmap.bitsPerPixel = picture.bytesPerSample == 2 ? 64 : 32;
        break;
    }
    bitmap.rowOrder = rowOrder;
    // convertGreyRow goes by this flag and not by the bitmap's rowOrder.
    source.bottomUp = rowOrder == 2;
    bitmap.hostReserved[0] = reinterpret_cast<HostWord>(&source);
}

int32_t VX_CALL beginGreyConversion(Bitmap *bitmap, Bitmap **convertedBitmap,
                                    int32_t outBitsPerPixel, uint32_t *, uint8_t **rowBuffer,
                                    int32_t, HostWord, HostWord, HostWord *conversionHandle) {
    PictureSource *source = sourceOf(bitmap);
    // Both refusals come before anything is allocated, so a failed begin leaves nothing to
    // release.
    if (!source || !convertedBitmap || !rowBuffer || !conversionHandle)
        return RC_BAD_FORMAT;
    if (outBitsPerPixel != 8)
        return RC_UNSUPPORTED_DEPTH;
    const Picture &picture = source->rows.picture();
    Conversion *c = new Conversion();
    memset(&c->converted, 0, sizeof c->converted);
    c->converted.width = bitmap->width;
    c->converted.height = bitmap->height;
    c->converted.bitsPerPixel = 8;
    c->converted.rowOrder = bitmap->rowOrder;
    // At least one byte, so that a picture of no width still gives a usable row address.
    c->row.resize(picture.width ? picture.width : 1);
    // The size must match the entries makeScaleTable writes, as it checks no bounds. A filled
    // table also tells convertGreyRow that begin has run.
    source->scale.resize(picture.bytesPerSample == 2 ? 65536 : 256);
    makeScaleTable(picture, source->scale.data());
    *convertedBitmap = &c->converted;
    *rowBuffer = c->row.data();
    *conversionHandle = reinterpret_cast<HostWord>(c);
    return 1;
}

int32_t VX_CALL endGreyConversion(Bitmap *, Bitmap **convertedBitmap, uint32_t *,
                                  uint8_t **rowBuffer, HostWord *conversionHandle) {
    // Clearing the handle makes a second call delete null, which does nothing. The scale table
    // belongs to the source and stays.
    if (conversionHandle) {
        delete reinterpret_cast<Conversion *>(*conversionHandle);
        *conversionHandle = 0;
    }
    if (convertedBitmap)
        *convertedBitmap = nullptr;
    if (rowBuffer)
        *rowBuffer = nullptr;
    return 1;
}

// The writer asks for the rows in file order, which is the order they are
// read in; a row asked out of that order is sought in the file instead.
int32_t VX_CALL convertGreyRow(Bitmap *bitmap, Bitmap *convertedBitmap, uint8_t *rowBuffer,
                               int32_t row, int32_t, uint32_t, HostWord, HostWord) {
    PictureSource *source = sourceOf(bitmap);
    if (!source || !convertedBitmap || !rowBuffer || source->scale.empty())
        return RC_BAD_FORMAT;
    const Picture &picture = source->rows.picture();
    if (row < 0 || (uint32_t)row >= picture.height)
        return RC_BAD_FORMAT;
    // In a bottom-up picture of 10 rows, bitmap row 0 is picture row 9.
    const uint32_t wanted = source->bottomUp ? picture.height - 1 - (uint32_t)row : (uint32_t)row;
    std::string error = source->rows.seek(wanted);
    if (error.empty())
        error = source->rows.next();
    if (!error.empty()) {
        // The caller gets only a code; the first error's text is kept in the source and later ones
        // do not replace it.
        if (source->error.empty())
            source->error = error;
        return RC_BAD_FORMAT;
    }
    greyRow(picture, source->scale.data(), source->rows.row(), rowBuffer);
    return 1;
}
