// Rows of a TIFF picture, top row first, read strip by strip through a
// small window so that memory does not grow with the picture. Each strip is
// one stream: uncompressed bytes, or PackBits runs that may run across the
// rows of their strip but never beyond it.
#pragma once

#include <stdint.h>

#include "standin/tiff/tiff_directory.h"

struct TiffRowReader {
    const TiffPicture *picture;
    uint8_t *window;          // from krnAlloc
    uint32_t windowFill;      // bytes of the window that hold strip data
    uint32_t windowPos;       // next of those to use
    uint32_t strip;           // next strip to start
    uint32_t rowsLeft;        // rows of the current strip not yet delivered
    uint32_t streamPos;       // file offset of the strip's next unread byte
    uint32_t streamLeft;      // strip bytes not yet read into the window
    uint32_t literalLeft;     // PackBits: bytes still to copy
    uint32_t repeatLeft;      // PackBits: copies of repeatByte still to make
    uint8_t repeatByte;
    int32_t failure;          // why the stream stopped, once it has
};

// RC_OK or RC_OUT_OF_MEMORY.
int32_t tiffRowsBegin(TiffRowReader *reader, const TiffPicture *picture);
// Fills row with the next row's picture->rowBytes bytes. RC_OK, or
// RC_BAD_FORMAT when the strip's data ends before its rows do, or
// RC_SHORT_READ when the file could not be read.
int32_t tiffRowsNext(TiffRowReader *reader, uint8_t *row);
void tiffRowsEnd(TiffRowReader *reader);
