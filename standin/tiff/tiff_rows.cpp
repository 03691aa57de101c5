#include "standin/tiff/tiff_rows.h"

#include <string.h>

#include "module/kernel.h"
#include "module/vxeps.h"

namespace {

uint32_t hostSamples(TiffKind kind) {
    return kind == TIFF_KIND_RGB ? 3 : kind == TIFF_KIND_CMYK ? 4 : 1;
}

int32_t failWith(TiffRowReader *r) {
    r->failure = r->picture->client->ioFailed ? RC_SHORT_READ : RC_BAD_FORMAT;
    return r->failure;
}

// Planes lie one after another, each bandRows high even when the last band is shorter: with 8 rows
// a band, row 2 of plane 1 is the buffer's row 10.
uint8_t *bandRow(const TiffRowReader *r, uint32_t plane, uint32_t row) {
    return r->band + ((size_t)plane * r->picture->bandRows + row) * r->planeRowBytes;
}

// Copies each of the band's rows of one tile to its place in the band.
void placeTile(TiffRowReader *r, uint32_t plane, uint32_t x) {
    const TiffPicture *p = r->picture;
    uint32_t pixelBits =
        r->planes > 1 ? p->bitsPerSample : (uint32_t)p->bitsPerSample * p->samplesPerPixel;
    size_t at = (size_t)((uint64_t)x * pixelBits / 8);  // whole bytes: tiffDescribe checked
    // The last tile may reach past the right edge: at width 100 with 64-pixel tiles of 8-bit grey,
    // the second gives 36 of its 64 bytes.
    size_t n = r->planeRowBytes - at;
    if (n > r->tileRowBytes)
        n = r->tileRowBytes;
    for (uint32_t j = 0; j < r->bandFill; j++)
        memcpy(bandRow(r, plane, j) + at, r->tile + (size_t)j * r->tileRowBytes, n);
}

// A strip or tile is delivered as libtiff answers it in full, patched up
// where its codec mends damage itself (a CCITT row cut short is completed
// with the run it was in), as libtiff's own tools deliver it; one it
// answers short is refused. The buffer is cleared before every read, so
// that a bit no codec wrote is 0 and never what the allocator left there:
// the CCITT codecs, for one, leave the bits after a row's last pixel alone.
bool readWhole(TiffRowReader *r, uint32_t strile, uint8_t *into, tmsize_t size) {
    TIFF *tif = r->picture->client->tif;
    memset(into, 0, (size_t)size);
    tmsize_t got = r->picture->tiled ? TIFFReadEncodedTile(tif, strile, into, size)
                                     : TIFFReadEncodedStrip(tif, strile, into, size);
    return got == size;
}

bool fillBand(TiffRowReader *r, uint32_t first) {
    const TiffPicture *p = r->picture;
    TIFF *tif = p->client->tif;
    r->bandFirst = first;
    r->bandFill = p->height - first < p->bandRows ? p->height - first : p->bandRows;
    for (uint32_t plane = 0; plane < r->planes; plane++) {
        if (!p->tiled) {
            tmsize_t want = (tmsize_t)r->bandFill * r->planeRowBytes;
            uint32_t strip = TIFFComputeStrip(tif, first, (uint16_t)plane);
            if (!readWhole(r, strip, bandRow(r, plane, 0), want))
                return false;
            continue;
        }
        for (uint32_t x = 0; x < p->width; x += p->tileWidth) {
            uint32_t tile = TIFFComputeTile(tif, x, first, 0, (uint16_t)plane);
            if (!readWhole(r, tile, r->tile, (tmsize_t)r->tileBytes))
                return false;
            placeTile(r, plane, x);
            if (p->width - x <= p->tileWidth)
                break;
        }
    }
    return true;
}

// Sample s of pixel x in the band's row j: a bit stream, first bit highest,
// except 16-bit samples, which libtiff hands over in this machine's order.
uint32_t sampleAt(const TiffRowReader *r, uint32_t j, uint32_t x, uint32_t s) {
    const TiffPicture *p = r->picture;
    bool separate = r->planes > 1;
    const uint8_t *row = bandRow(r, separate ? s : 0, j);
    uint64_t index = separate ? x : (uint64_t)x * p->samplesPerPixel + s;
    uint32_t bits = p->bitsPerSample;
    if (bits == 8)
        return row[index];
    if (bits == 16) {
        uint16_t v;
        memcpy(&v, row + 2 * index, 2);
        return v;
    }
    // For 5-bit samples, index 3 starts at bit 15: byte 1, skip 7, two bytes read, shifted right
    // by 4 and masked with 31.
    uint64_t bit = index * bits;
    const uint8_t *at = row + bit / 8;
    uint32_t skip = (uint32_t)(bit % 8);
    uint32_t bytes = (skip + bits + 7) / 8;  // at most 3, all inside the row
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; k++)
        v = (v << 8) | at[k];
    return (v >> (bytes * 8 - skip - bits)) & ((1u << bits) - 1);
}

void convertRow(const TiffRowReader *r, uint32_t j, uint8_t *out) {
    const TiffPicture *p = r->picture;
    uint32_t samples = hostSamples(p->kind);
    uint32_t outBits = (uint32_t)p->bitsPerPixel / samples;  // 1, 4 or 8
    // The band already has the host's layout. RGB with an alpha sample takes the loop instead,
    // which reads only the first three samples.
    if (r->planes == 1 && p->samplesPerPixel == samples && p->bitsPerSample == outBits) {
        memcpy(out, bandRow(r, 0, j), p->rowBytes);
        return;
    }
    bool scale = p->kind != TIFF_KIND_PALETTE && p->bitsPerSample != outBits;
    uint32_t max = (1u << p->bitsPerSample) - 1;
    // Samples below 8 bits are ORed in, so the row must start at zero.
    memset(out, 0, p->rowBytes);
    for (uint32_t x = 0; x < p->width; x++) {
        for (uint32_t s = 0; s < samples; s++) {
            uint32_t v = sampleAt(r, j, x, s);
            // Two-bit grey has a max of 3, so 1 becomes (255 + 1) / 3 = 85. Palette indices must
            // stay as they are.
            if (scale)
                v = (v * 255 + max / 2) / max;  // to the nearest: no ties
            if (outBits == 8) {
                out[(size_t)x * samples + s] = (uint8_t)v;
            } else {
                // At 4 bits, pixel 1 starts at bit 4 and is shifted by 0, into the low half of
                // byte 0.
                uint64_t bit = (uint64_t)x * outBits;  // one sample a pixel here
                out[bit / 8] |= (uint8_t)(v << (8 - outBits - bit % 8));
            }
        }
    }
}

// libtiff's CCITT codecs decode one bit a pixel, whatever the samples per
// pixel say: of a row of several samples they fill the first part only.
bool codecFillsRows(TIFF *tif, const TiffPicture *p) {
    uint16_t compression;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                 compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    return !ccitt || p->samplesPerPixel == 1;
}

}  // namespace

int32_t tiffRowsBegin(TiffRowReader *r, const TiffPicture *p) {
    memset(r, 0, sizeof *r);
    r->picture = p;
    TIFF *tif = p->client->tif;
    if (!codecFillsRows(tif, p))
        return RC_BAD_FORMAT;
    r->planes = p->separatePlanes ? p->samplesPerPixel : 1;
    // Each factor below 2^31 before the next multiplies it: no overflow.
    const uint64_t LIMIT = 0x7FFFFFFFu;
    uint64_t rowBytes = TIFFScanlineSize64(tif);
    if (rowBytes == 0 || rowBytes > LIMIT)
        return RC_OUT_OF_MEMORY;
    uint64_t planeRows = (uint64_t)r->planes * p->bandRows;  // below 2^16 * 2^31
    if (planeRows > LIMIT / rowBytes)
        return RC_OUT_OF_MEMORY;
    uint64_t band = rowBytes * planeRows;
    r->planeRowBytes = (uint32_t)rowBytes;
    if (p->tiled) {
        uint64_t tileBytes = TIFFTileSize64(tif), tileRowBytes = TIFFTileRowSize64(tif);
        if (tileBytes == 0 || tileBytes > 0x7FFFFFFFu || tileRowBytes == 0)
            return RC_OUT_OF_MEMORY;
        r->tileBytes = (uint32_t)tileBytes;
        r->tileRowBytes = (uint32_t)tileRowBytes;
        r->tile = (uint8_t *)krnAlloc(r->tileBytes);
        if (!r->tile)
            return RC_OUT_OF_MEMORY;
    }
    r->band = (uint8_t *)krnAlloc((uint32_t)band);
    return r->band ? RC_OK : RC_OUT_OF_MEMORY;
}

int32_t tiffRowsNext(TiffRowReader *r, uint8_t *row) {
    // After a failed fill, bandFirst and bandFill already name the new band; without this test a
    // second call would convert rows that were not decoded.
    if (r->failure != 0)
        return r->failure;
    if (r->next >= r->bandFirst + r->bandFill && !fillBand(r, r->next))
        return failWith(r);
    convertRow(r, r->next - r->bandFirst, row);
    r->next++;
    return RC_OK;
}

void tiffRowsEnd(TiffRowReader *r) {
    if (r->tile)
        krnFree(r->tile);
    if (r->band)
        krnFree(r->band);
    // A second call then finds nothing to free.
    r->tile = r->band = nullptr;
}
