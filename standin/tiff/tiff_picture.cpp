/*
 * Decides whether the directory libtiff has read is a picture the filter can deliver, and fills
 * the description the palette, row and header code work from. The checks run in a fixed order,
 * each leaning on the last: the codec, then the kind and sample layout, then the geometry, which
 * needs the depth and plane layout, then the strips or tiles, which need the band height. The
 * first check that fails refuses the picture, and what was filled by then is not to be used. The
 * description keeps a pointer to the client, so the client must stay open as long as the
 * description is in use.
 */
#include "standin/tiff/tiff_picture.h"

#include <string.h>

#include "module/bitmap_rows.h"
#include "module/vxeps.h"

namespace {

// The codecs of baseline TIFF and the common extensions that need no
// library beyond zlib. Others (JPEG, JBIG, LZMA, ...) are refused in every
// build alike, whether or not this build's libtiff happens to have them.
bool codecRead(uint16_t compression) {
    // Two gates: the list fixes what is taken at most, and libtiff must also have the codec built
    // in, so a libtiff without zlib refuses both deflate kinds here, not in the middle of a load.
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return TIFFIsCODECConfigured(compression) != 0;
    default:
        return false;
    }
}

// Picks the depth the host gets, which can differ from the file's. Two-bit grey goes to 8 and its
// ramp has 256 levels, as greyRamp counts from this depth; two-bit palette goes to 4, enough for
// its four indices. Sixteen-bit grey comes down to 8.
int32_t hostDepth(TiffKind kind, uint16_t bits) {
    switch (kind) {
    case TIFF_KIND_GREY:
        return (bits == 1 || bits == 4 || bits == 8) ? bits : 8;
    case TIFF_KIND_PALETTE:
        return (bits == 1 || bits == 4 || bits == 8) ? bits : bits == 2 ? 4 : 8;
    case TIFF_KIND_RGB:
        return 24;
    default:
        return 32;
    }
}

// The kind of picture, from its photometric interpretation and samples.
bool settleKind(TIFF *tif, TiffPicture *p) {
    // libtiff writes through these pointers without knowing their types, so each variable must
    // have exactly the width its tag calls for.
    uint16_t photometric, samples, bits, format, planar;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    // These tags may be absent and then take the standard's defaults, one sample of one bit among
    // them; the photometric tag has none, so a file without it is refused above.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // At least one sample is also what lets stripsInside divide by samplesPerPixel.
    if (format != SAMPLEFORMAT_UINT || bits < 1 || bits > 16 || samples < 1)
        return false;
    p->bitsPerSample = bits;
    p->samplesPerPixel = samples;
    p->separatePlanes = planar == PLANARCONFIG_SEPARATE;
    p->minIsWhite = false;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
        p->minIsWhite = true;
        /* fall through */
    case PHOTOMETRIC_MINISBLACK:
        p->kind = TIFF_KIND_GREY;
        break;
    case PHOTOMETRIC_PALETTE: {
        uint16_t *red, *green, *blue;
        // Eight bits is the most TiffPalette can hold: colourMap writes 1 << bits entries, 256 at
        // 8, and 9 would run past its arrays. The map is only asked for here, so that a picture
        // without one is refused before a load begins.
        if (bits > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
            return false;
        p->kind = TIFF_KIND_PALETTE;
        break;
    }
    case PHOTOMETRIC_RGB:
        if (samples < 3)
            return false;
        p->kind = TIFF_KIND_RGB;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks;
        // An absent ink set counts as CMYK; other ink sets are refused, as are fewer than four
        // samples.
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
        if (inks != INKSET_CMYK || samples < 4)
            return false;
        p->kind = TIFF_KIND_CMYK;
        break;
    }
    default:
        return false;
    }
    p->bitsPerPixel = hostDepth(p->kind, bits);
    return true;
}

bool settleGeometry(TIFF *tif, TiffPicture *p) {
    uint32_t width, height;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return false;
    // The upper bounds also keep the product below within 64 bits: at 32 bits a pixel the largest
    // row is just under 2^33 bytes, and times a height just under 2^31 that stays below 2^64.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return false;
    uint64_t rowBits = (uint64_t)width * (uint32_t)p->bitsPerPixel;
    // Rounds a row up to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 = 2 words, 8
    // bytes.
    uint64_t paddedRow = (rowBits + 31) / 32 * 4;
    // The host's image size is a signed 32-bit number, so a larger picture is refused before the
    // casts below can cut it.
    if (paddedRow * height > 0x7FFFFFFFu)
        return false;
    p->width = width;
    p->height = height;
    p->rowBytes = (uint32_t)bitmapRowBytes(width, p->bitsPerPixel);
    p->imageSize = (uint32_t)(paddedRow * height);

    p->tiled = TIFFIsTiled(tif) != 0;
    if (p->tiled) {
        uint32_t tileWidth, tileLength;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) || tileWidth == 0 ||
            tileLength == 0)
            return false;
        // Tiles are placed side by side in whole bytes.
        uint32_t pixelBits =
            p->separatePlanes ? p->bitsPerSample : (uint32_t)p->bitsPerSample * p->samplesPerPixel;
        // With separate planes a tile holds one sample a pixel, else all of them. A tile 20 pixels
        // wide at 1 bit has 20 bits a row and is refused; one of 24 pixels fills 3 bytes and
        // passes.
        if ((uint64_t)tileWidth * pixelBits % 8 != 0)
            return false;
        p->tileWidth = tileWidth;
        p->bandRows = tileLength;
    } else {
        uint32_t rowsPerStrip;
        // Without the tag libtiff gives the largest 32-bit number, meaning one strip for the whole
        // picture; the cap below brings it down to the height.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip == 0)
            return false;
        p->tileWidth = 0;
        p->bandRows = rowsPerStrip;
    }
    if (p->bandRows > height)
        p->bandRows = height;
    return true;
}

// Every strip or tile has bytes, all of them inside the file, before
// anyone is told this is a picture. An uncompressed one needs no more than
// its rows (libtiff makes up the counts of a file without them from whole
// strips) and no fewer.
bool stripsInside(TiffPicture *p, uint16_t compression) {
    TIFF *tif = p->client->tif;
    uint64_t size = p->client->size;
    uint32_t count = TIFFNumberOfStrips(tif);
    // Separate planes store their strips plane after plane, so a strip's place within its plane is
    // its index modulo this count.
    uint32_t perPlane = p->separatePlanes ? TIFFNumberOfStrips(tif) / p->samplesPerPixel : count;
    if (count == 0 || perPlane == 0)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        int err = 0;
        // The error flag is needed because a returned 0 alone does not tell a failed lookup from a
        // stored 0.
        uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        if (err)
            return false;
        uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err || bytes == 0)
            return false;
        if (compression == COMPRESSION_NONE) {
            uint64_t needed;
            if (p->tiled) {
                // Tiles at the right and bottom edges are stored full size, so each needs the
                // whole tile's bytes.
                needed = TIFFTileSize64(tif);
            } else {
                // With 100 rows, bands of 40 and three planes there are 3 strips a plane: strip 5
                // is 5 % 3 = 2, starts at row 80 and holds the last 20 rows.
                uint64_t first = (uint64_t)(i % perPlane) * p->bandRows;
                if (first >= p->height)
                    return false;
                uint64_t rows = p->height - first < p->bandRows ? p->height - first : p->bandRows;
                needed = TIFFVStripSize64(tif, (uint32_t)rows);
            }
            if (bytes < needed)
                return false;
            // From here only the bytes the rows need count, so a last strip whose count covers a
            // full band still passes when its own rows lie inside the file.
            bytes = needed;
        }
        // Written as a subtraction because offset + bytes could wrap on a huge offset. In a file
        // of 1000 bytes, offset 900 with 100 bytes passes and with 101 fails.
        if (offset > size || bytes > size - offset)
            return false;
    }
    return true;
}

void nameCompression(TIFF *tif, TiffPicture *p) {
    uint16_t compression;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const TIFFCodec *codec = TIFFFindCODEC(compression);
    const char *name = codec ? codec->name : "";
    size_t n = strlen(name);
    // A longer name is cut to leave room for the closing zero, and the array is cleared first, so
    // describe can copy it whole.
    if (n >= sizeof p->compression)
        n = sizeof p->compression - 1;
    memset(p->compression, 0, sizeof p->compression);
    memcpy(p->compression, name, n);
}

}  // namespace

int32_t tiffDescribe(TiffClient *client, TiffPicture *p) {
    memset(p, 0, sizeof *p);
    p->client = client;
    TIFF *tif = client->tif;
    uint16_t compression;
    // A file without the tag counts as uncompressed.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!codecRead(compression))
        return RC_NOT_RECOGNIZED;
    if (!settleKind(tif, p) || !settleGeometry(tif, p) || !stripsInside(p, compression))
        return RC_NOT_RECOGNIZED;
    nameCompression(tif, p);
    return RC_OK;
}
