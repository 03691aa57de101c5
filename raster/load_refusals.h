// What the hex loader refuses and in which order, and which of its blocks it
// asks the kernel for. The loader decides by these, and the fuzz harness
// predicts a load's answer by the same ones, so that the two cannot come to
// disagree about a choice.
//
// The order, after fltLoad took getInfo's format code:
//   1. a readBufferSize of 0: RC_BAD_FORMAT, before the file is opened;
//   2. the open: RC_OPEN_FAILED;
//   3. the loader's own scan: its RC_OUT_OF_MEMORY, else RC_BAD_FORMAT
//      unless it found a hex raster;
//   4. the description against the bitmap (refusesDescription), with what
//      the image statement says of its samples: RC_BAD_FORMAT, the bitmap
//      untouched;
//   5. the read buffer (readBufferSize bytes), then the row buffer
//      (rowBufferBytes): RC_OUT_OF_MEMORY, with the bitmap prepared.
#pragma once

#include <stdint.h>

#include "module/vxeps.h"
#include "raster/row_layout.h"
#include "scan/postscript_scan.h"

// Refused before the file is opened: no chunk to read the samples into.
inline bool refusesReadBufferSize(uint32_t readBufferSize) { return readBufferSize == 0; }

inline bool rowBufferFits(int32_t width) { return width <= LARGEST_ROW_WIDTH; }

// The row buffer follows the wider of the bitmap and the picture.
inline int32_t rowBufferWidth(int32_t bitmapWidth, int32_t width) {
    return bitmapWidth > width ? bitmapWidth : width;
}

// The row buffer's size for a rowWidth that fits. Four bytes a pixel hold a
// row of any depth the loader reads (32 bits is the widest) at the wider of
// the two widths, so the size need not wait for the layout. No decoder
// writes past the row's last byte; the 16 spare bytes keep the block the
// kernel is asked for the size hosts have always seen, which rowBufferFits
// bounds to 32 bits.
inline uint32_t rowBufferBytes(int32_t rowWidth) { return 4 * (uint32_t)rowWidth + 16; }

// Colour is read at 8 bits a sample only. A colour picture of other samples
// is described by its bits per sample alone, as a grey one of those bits
// would be; read so, its colours would come back as grey levels.
inline bool refusesSamples(const ImageSamples *samples) {
    return samples->componentCount > 1 && samples->bitsPerSample != 8;
}

// True when the file's own description cannot be loaded into the bitmap as
// it came: colour samples the loader does not read, a width of no pixels or
// beyond the row buffer (also together with the bitmap's own width when
// its geometry is kept), or a depth without a row layout. Otherwise
// *layout is the row's layout.
inline bool refusesDescription(const ImageInfo *description, const ImageSamples *samples,
                               const Bitmap *bitmap, RowLayout *layout) {
    const int32_t width = description->width;
    const bool geometryKept = (bitmap->flags & BITMAP_FLAG_GEOMETRY_SET) != 0;
    return refusesSamples(samples) || width <= 0 || !rowBufferFits(width) ||
           (geometryKept && !rowBufferFits(rowBufferWidth(bitmap->width, width))) ||
           !rowLayoutFor(description->bitsPerPixel, width, layout);
}
