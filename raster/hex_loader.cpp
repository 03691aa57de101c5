// loadHexRaster: the samples behind the image statement of a PostScript file,
// decoded one row at a time into the host's bitmap.
//
// The loader runs fltInfo, handed in by the entry point, on a handle of its
// own so that the handle stops just behind the image statement, where the
// samples begin, and the description it works from is the file's own, not
// the host's. A file the scan does not stand behind is refused before the
// bitmap is touched, and so is a size the row buffer cannot hold. Memory is
// one chunk of the file and one row, whatever the height. A file that ends
// inside the samples ends the load with RC_SHORT_READ after the rows it did
// complete: a row is only ever made of bytes read from the file.
#include "raster/hex_loader.h"

#include <string.h>

#include "module/kernel.h"
#include "raster/hex/hex_decode.h"
#include "raster/load_refusals.h"
#include "raster/row_layout.h"

namespace {

// What krnRead delivered, as a count of usable bytes.
uint32_t bytesDelivered(int32_t count, uint32_t asked) {
    if (count <= 0)
        return 0;
    return (uint32_t)count < asked ? (uint32_t)count : asked;
}

void prepareBitmap(Bitmap *bitmap, const ImageInfo *description, const RowLayout *layout,
                   int32_t notedDepth, int32_t notedOrderMode) {
    bitmap->flags |= BITMAP_FLAG_FILTER_OWNED;
    if (!(bitmap->flags & BITMAP_FLAG_GEOMETRY_SET))
        krnInitBitmap(bitmap, description->width, description->height, description->bitsPerPixel);
    if (layout->paletteSize != 0) {
        fillGreyPalette(bitmap->palette, layout);
        bitmap->paletteCount = layout->paletteSize;
    }
    if (bitmap->paletteCount > 0)
        krnPaletteChanged(bitmap);

    BitmapInfoHeader *header = &bitmap->infoHeader;
    header->biSize = 40;
    header->biBitCount = (uint16_t)notedDepth;  // the depth the bitmap had on entry
    header->biPlanes = 1;
    header->biCompression = 0;
    header->biXPelsPerMeter = 0;
    header->biYPelsPerMeter = 0;
    header->biClrUsed = 0;
    header->biClrImportant = 0;

    bitmap->rowOrder = 0;
    bitmap->sourceFormat = FORMAT_EPS_RASTER;
    bitmap->orderMode = notedOrderMode == 0 || notedOrderMode == 1 ? notedOrderMode : 0;
}

// What a load has taken; loadHexRaster gives it all back in one place.
struct LoadHold {
    int32_t file;
    uint8_t *readBuffer;  // null until taken
    uint8_t *decodedRow;  // null until taken
};

// Everything of a load after the file is open.
int32_t loadFromFile(LoadRequest *request, ImageInfo *description, IdentifySamplesFn identify,
                     LoadHold *hold) {
    // Nothing before prepareBitmap changes the bitmap: these are as it came.
    Bitmap *bitmap = request->bitmap;
    const int32_t notedDepth = bitmap->bitsPerPixel;
    const int32_t notedOrderMode = bitmap->orderMode;
    const uint32_t chunkSize = request->readBufferSize;

    InfoRequest scan = {0, hold->file, description};
    ImageSamples samples = {1, 0};
    const int32_t scanned = identify(&scan, &samples);
    if (scanned != RC_OK || description->format != FORMAT_EPS_RASTER)
        return scanned == RC_OUT_OF_MEMORY ? RC_OUT_OF_MEMORY : RC_BAD_FORMAT;

    RowLayout layout;
    if (refusesDescription(description, &samples, bitmap, &layout))
        return RC_BAD_FORMAT;

    prepareBitmap(bitmap, description, &layout, notedDepth, notedOrderMode);

    // The row buffer follows the wider of the two pictures, as the bitmap
    // stands now that it has its geometry.
    const int32_t rowWidth = rowBufferWidth(bitmap->width, description->width);
    if (!rowBufferFits(rowWidth))
        return RC_BAD_FORMAT;

    // The read buffer, then the row: kernels see the allocations in this
    // order (the allocation sweeps fail them by number); keep it.
    hold->readBuffer = (uint8_t *)krnAlloc(chunkSize);
    if (!hold->readBuffer)
        return RC_OUT_OF_MEMORY;
    hold->decodedRow = (uint8_t *)krnAlloc(rowBufferBytes(rowWidth));
    if (!hold->decodedRow)
        return RC_OUT_OF_MEMORY;
    // Each row writes the file's rowBytes alone. A host that reads a row in
    // whole words, padded to 4 bytes as a bitmap's rows are, reads up to 3
    // bytes on, and a little more is cleared as well: 0 there, never what
    // the allocator left. Only that much: the block follows the wider of two
    // widths, which a damaged description or a host's own geometry can make
    // far larger than any row the file holds.
    const uint64_t slackEnd = ((uint64_t)layout.rowBytes + 3) / 4 * 4 + 16;
    const uint64_t blockEnd = rowBufferBytes(rowWidth);
    memset(hold->decodedRow + layout.rowBytes, 0,
           (size_t)((slackEnd < blockEnd ? slackEnd : blockEnd) - (uint64_t)layout.rowBytes));

    const int32_t file = hold->file;
    uint8_t *const readBuffer = hold->readBuffer;
    uint8_t *const decodedRow = hold->decodedRow;
    const HexDecoder decode = pickHexDecoder();
    const uint8_t *const chunkEnd = readBuffer + chunkSize;
    HexCursor cursor;
    cursor.text = readBuffer;
    cursor.end = readBuffer + bytesDelivered(krnRead(file, readBuffer, chunkSize), chunkSize);

    int32_t result = RC_OK;
    for (int32_t row = 0; row < description->height && result == RC_OK; ++row) {
        cursor.out = decodedRow;
        cursor.outEnd = decodedRow + layout.rowBytes;
        cursor.pendingHigh = -1;
        for (;;) {
            decode(&cursor);
            // A full chunk used up: the next one at once, also behind the
            // last digit of the last row.
            if (cursor.text == chunkEnd) {
                cursor.text = readBuffer;
                cursor.end =
                    readBuffer + bytesDelivered(krnRead(file, readBuffer, chunkSize), chunkSize);
            }
            if (cursor.out == cursor.outEnd)
                break;
            if (cursor.text == cursor.end) {  // the file ended inside this row
                result = RC_SHORT_READ;
                break;
            }
        }
        if (result == RC_OK)
            result = request->rowSink(bitmap, decodedRow, 1, request->rowSinkData);
    }
    return result;
}

}  // namespace

int32_t loadHexRaster(LoadRequest *request, ImageInfo *description, IdentifySamplesFn identify) {
    if (refusesReadBufferSize(request->readBufferSize))
        return RC_BAD_FORMAT;
    LoadHold hold = {krnOpen(request->fileName, KRN_OPEN_READ, KRN_MODE_READ), nullptr, nullptr};
    if (hold.file < 0)
        return RC_OPEN_FAILED;

    const int32_t result = loadFromFile(request, description, identify, &hold);

    // Without a decoded-row buffer the handle goes first, then the read
    // buffer; on every other exit the buffers go before the handle. Hosts
    // and kernels see this order, and the tests' record of the kernel's
    // calls holds it: keep it.
    if (hold.readBuffer && !hold.decodedRow) {
        krnClose(hold.file);
        krnFree(hold.readBuffer);
        return result;
    }
    if (hold.readBuffer)
        krnFree(hold.readBuffer);
    if (hold.decodedRow)
        krnFree(hold.decodedRow);
    krnClose(hold.file);
    return result;
}
