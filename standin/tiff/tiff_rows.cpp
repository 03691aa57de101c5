#include "standin/tiff/tiff_rows.h"

#include <string.h>

#include "module/kernel.h"

namespace {

const uint32_t WINDOW_BYTES = 4096;

// Makes sure the window holds at least one unused byte of the strip.
bool refill(TiffRowReader *r) {
    if (r->windowPos < r->windowFill) return true;
    if (r->streamLeft == 0) {
        r->failure = RC_BAD_FORMAT;
        return false;
    }
    uint32_t n = r->streamLeft < WINDOW_BYTES ? r->streamLeft : WINDOW_BYTES;
    if (!tiffFileRead(&r->picture->file, r->streamPos, r->window, n)) {
        r->failure = RC_SHORT_READ;
        return false;
    }
    r->streamPos += n;
    r->streamLeft -= n;
    r->windowFill = n;
    r->windowPos = 0;
    return true;
}

// Copies up to want bytes of the strip into out; returns how many.
uint32_t take(TiffRowReader *r, uint8_t *out, uint32_t want) {
    if (!refill(r)) return 0;
    uint32_t have = r->windowFill - r->windowPos;
    uint32_t n = want < have ? want : have;
    memcpy(out, r->window + r->windowPos, n);
    r->windowPos += n;
    return n;
}

bool startStrip(TiffRowReader *r) {
    uint32_t offset, count, rows;
    if (!tiffStripExtent(r->picture, r->strip, &offset, &count, &rows)) {
        r->failure = RC_BAD_FORMAT;
        return false;
    }
    r->strip++;
    r->rowsLeft = rows;
    r->streamPos = offset;
    r->streamLeft = count;
    r->windowFill = r->windowPos = 0;
    r->literalLeft = r->repeatLeft = 0;
    return true;
}

bool copyRow(TiffRowReader *r, uint8_t *row, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t n = take(r, row + done, bytes - done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

// Every header byte taken moves the stream on, so the strip's byte count
// bounds the work however the runs are made.
bool unpackRow(TiffRowReader *r, uint8_t *row, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t room = bytes - done;
        if (r->repeatLeft > 0) {
            uint32_t n = r->repeatLeft < room ? r->repeatLeft : room;
            memset(row + done, r->repeatByte, n);
            r->repeatLeft -= n;
            done += n;
        } else if (r->literalLeft > 0) {
            uint32_t n = take(r, row + done, r->literalLeft < room ? r->literalLeft : room);
            if (n == 0) return false;
            r->literalLeft -= n;
            done += n;
        } else {
            uint8_t header;
            if (take(r, &header, 1) == 0) return false;
            if (header < 0x80) {
                r->literalLeft = (uint32_t)header + 1;
            } else if (header > 0x80) {
                if (take(r, &r->repeatByte, 1) == 0) return false;
                r->repeatLeft = 257u - header;  // 1 - n for the signed n
            }
            // 0x80 (-128) is no operation.
        }
    }
    return true;
}

}  // namespace

int32_t tiffRowsBegin(TiffRowReader *r, const TiffPicture *picture) {
    memset(r, 0, sizeof *r);
    r->picture = picture;
    r->window = (uint8_t *)krnAlloc(WINDOW_BYTES);
    return r->window ? RC_OK : RC_OUT_OF_MEMORY;
}

int32_t tiffRowsNext(TiffRowReader *r, uint8_t *row) {
    if (r->failure != 0) return r->failure;
    if (r->rowsLeft == 0 && !startStrip(r)) return r->failure;
    bool ok = r->picture->compression == TIFF_COMPRESSION_PACKBITS
                  ? unpackRow(r, row, r->picture->rowBytes)
                  : copyRow(r, row, r->picture->rowBytes);
    if (!ok) return r->failure;
    r->rowsLeft--;
    return RC_OK;
}

void tiffRowsEnd(TiffRowReader *r) {
    if (r->window) krnFree(r->window);
    r->window = nullptr;
}
