// Rows of a TIFF picture for the host, top row first. libtiff decodes one
// band at a time (a strip, or a row of tiles, of every plane) into memory
// from the kernel; each row is then put into the host's layout: samples
// gathered from their planes, extra samples dropped, and depths the host
// does not know scaled to 8 bits (tiff_picture.h says which).
#pragma once

#include <stdint.h>

#include "standin/tiff/tiff_picture.h"

struct TiffRowReader {
    const TiffPicture *picture;
    uint32_t planes;         // 1, or a plane a sample
    uint32_t planeRowBytes;  // bytes of one stored row of one plane
    uint8_t *band;           // planes x bandRows rows, from krnAlloc
    uint8_t *tile;           // tiled pictures: one decoded tile, from krnAlloc
    uint32_t tileBytes;
    uint32_t tileRowBytes;
    uint32_t bandFirst;  // picture row of the band's first row
    uint32_t bandFill;   // rows the band holds; 0 before the first
    uint32_t next;       // next row to deliver
    int32_t failure;     // why decoding stopped, once it has
};

// RC_OK; RC_BAD_FORMAT when libtiff's codec cannot fill the picture's rows
// (a CCITT picture of more than one sample a pixel); RC_OUT_OF_MEMORY when
// the band cannot be had.
int32_t tiffRowsBegin(TiffRowReader *reader, const TiffPicture *picture);
// Fills row with the next row's picture->rowBytes bytes. RC_OK, or
// RC_BAD_FORMAT when libtiff could not decode the row's band whole, or
// RC_SHORT_READ when the kernel could not read the file; no row of a band
// that failed is delivered.
int32_t tiffRowsNext(TiffRowReader *reader, uint8_t *row);
void tiffRowsEnd(TiffRowReader *reader);
