/*
 * Reads the first directory of a TIFF file and decides whether it describes a striped picture of a
 * depth, colour kind and compression that is taken here. tiffReadPicture gathers the raw entries
 * into Fields, settles the depth, then the geometry that depends on it, and last checks where each
 * strip lies. Fields stay as raw directory entries and are decoded one value at a time by
 * tiffFieldValue, which goes back to the file for values that do not fit in the entry. So p->file
 * must stay readable for as long as tiffStripExtent is called on the picture.
 */
#include "standin/tiff/tiff_directory.h"

#include "module/kernel.h"

namespace {

enum {
    TYPE_BYTE = 1,
    TYPE_SHORT = 3,
    TYPE_LONG = 4,
};

enum {
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_FILL_ORDER = 266,
    TAG_STRIP_OFFSETS = 273,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_PLANAR_CONFIGURATION = 284,
    TAG_PREDICTOR = 317,
    TAG_COLOR_MAP = 320,
    TAG_TILE_WIDTH = 322,
    TAG_TILE_LENGTH = 323,
    TAG_TILE_OFFSETS = 324,
    TAG_TILE_BYTE_COUNTS = 325,
    TAG_SAMPLE_FORMAT = 339,
};

// Directories larger than this are not pictures anyone wrote on purpose.
const uint32_t MAX_ENTRIES = 4096;
// An entry as readFields takes it apart: tag at byte 0, type at 2, count at 4, and at 8 four bytes
// that hold the values or their offset.
const uint32_t ENTRY_BYTES = 12;

// Zero stands for a type that is not taken; tiffFieldValue fails on it, so a present field of such
// a type counts as unreadable, not as absent.
uint32_t typeBytes(uint16_t type) {
    switch (type) {
    case TYPE_BYTE: return 1;
    case TYPE_SHORT: return 2;
    case TYPE_LONG: return 4;
    default: return 0;
    }
}

// Must start zeroed: `present` is what tells a found entry from an absent one, and readFields only
// ever sets it.
struct Fields {
    TiffField width, height, bitsPerSample, compression, photometric, fillOrder;
    TiffField stripOffsets, samplesPerPixel, rowsPerStrip, stripByteCounts;
    TiffField planar, predictor, colorMap, sampleFormat;
    bool tiled;
};

TiffField *slotFor(Fields *f, uint16_t tag) {
    switch (tag) {
    case TAG_IMAGE_WIDTH: return &f->width;
    case TAG_IMAGE_LENGTH: return &f->height;
    case TAG_BITS_PER_SAMPLE: return &f->bitsPerSample;
    case TAG_COMPRESSION: return &f->compression;
    case TAG_PHOTOMETRIC: return &f->photometric;
    case TAG_FILL_ORDER: return &f->fillOrder;
    case TAG_STRIP_OFFSETS: return &f->stripOffsets;
    case TAG_SAMPLES_PER_PIXEL: return &f->samplesPerPixel;
    case TAG_ROWS_PER_STRIP: return &f->rowsPerStrip;
    case TAG_STRIP_BYTE_COUNTS: return &f->stripByteCounts;
    case TAG_PLANAR_CONFIGURATION: return &f->planar;
    case TAG_PREDICTOR: return &f->predictor;
    case TAG_COLOR_MAP: return &f->colorMap;
    case TAG_SAMPLE_FORMAT: return &f->sampleFormat;
    default: return nullptr;
    }
}

// A single-valued field, or its default when absent. False when present
// but unreadable.
bool scalar(const TiffPicture *p, const TiffField *field, uint32_t absent, uint32_t *out) {
    if (!field->present) {
        *out = absent;
        return true;
    }
    // A present field with a count of 0 fails here and does not fall back to the default.
    return tiffFieldValue(p, field, 0, out);
}

// Reads the first directory's fields. The first of two entries with the
// same tag is the one that counts.
int32_t readFields(TiffPicture *p, Fields *f) {
    uint8_t header[8];
    if (!tiffFileRead(&p->file, 0, header, 8)) return RC_NOT_RECOGNIZED;
    // The byte order has to be settled before the first tiffGet16 or tiffGet32, which decode by
    // it.
    if (header[0] == 'I' && header[1] == 'I')
        p->file.bigEndian = false;
    else if (header[0] == 'M' && header[1] == 'M')
        p->file.bigEndian = true;
    else
        return RC_NOT_RECOGNIZED;
    if (tiffGet16(&p->file, header + 2) != 42) return RC_NOT_RECOGNIZED;
    uint32_t ifd = tiffGet32(&p->file, header + 4);
    // A smaller offset would put the directory inside the 8-byte header.
    if (ifd < 8) return RC_NOT_RECOGNIZED;

    uint8_t countBytes[2];
    if (!tiffFileRead(&p->file, ifd, countBytes, 2)) return RC_NOT_RECOGNIZED;
    uint32_t entries = tiffGet16(&p->file, countBytes);
    if (entries == 0 || entries > MAX_ENTRIES) return RC_NOT_RECOGNIZED;

    uint32_t tableBytes = entries * ENTRY_BYTES;  // at most 49152: no overflow
    uint8_t *table = (uint8_t *)krnAlloc(tableBytes);
    if (!table) return RC_OUT_OF_MEMORY;
    // Failure is the starting answer, so a refused offset and a failed read both reach the one
    // krnFree below.
    int32_t result = RC_NOT_RECOGNIZED;
    // The bound keeps ifd + 2 from wrapping: 0xFFFFFFFE would give 0 and read the header as
    // entries.
    if (ifd <= 0xFFFFFFFFu - 2 && tiffFileRead(&p->file, ifd + 2, table, tableBytes)) {
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t *e = table + i * ENTRY_BYTES;
            uint16_t tag = tiffGet16(&p->file, e);
            // The four tile tags are consecutive, 322 to 325, and have no slot; any one of them
            // makes tiffReadPicture turn the file down.
            if (tag >= TAG_TILE_WIDTH && tag <= TAG_TILE_BYTE_COUNTS) f->tiled = true;
            TiffField *slot = slotFor(f, tag);
            if (!slot || slot->present) continue;
            slot->present = true;
            slot->type = tiffGet16(&p->file, e + 2);
            slot->count = tiffGet32(&p->file, e + 4);
            // Kept in the file's byte order, since only type and count together tell whether these
            // bytes are values or an offset.
            for (int k = 0; k < 4; k++) slot->value[k] = e[8 + k];
        }
        result = RC_OK;
    }
    krnFree(table);
    return result;
}

// The depth and kind of picture, from its samples and their meaning.
bool settleDepth(TiffPicture *p, const Fields *f) {
    uint32_t samples, photometric, planar, fillOrder, predictor, sampleFormat;
    if (!scalar(p, &f->samplesPerPixel, 1, &samples)) return false;
    // Unlike its neighbours this field has no default: a file without it is refused.
    if (!f->photometric.present || !tiffFieldValue(p, &f->photometric, 0, &photometric))
        return false;
    if (!scalar(p, &f->planar, 1, &planar)) return false;
    if (!scalar(p, &f->fillOrder, 1, &fillOrder) || fillOrder != 1) return false;
    if (!scalar(p, &f->predictor, 1, &predictor) || predictor != 1) return false;
    if (f->sampleFormat.present) {
        // Each sample needs an entry of its own. An index past the field's count fails, so a huge
        // `samples` ends the loop early.
        for (uint32_t s = 0; s < samples; s++)
            if (!tiffFieldValue(p, &f->sampleFormat, s, &sampleFormat) || sampleFormat != 1)
                return false;
    }

    // Every sample the same depth; an absent field means 1 bit.
    uint32_t bits = 1;
    if (f->bitsPerSample.present) {
        if (!tiffFieldValue(p, &f->bitsPerSample, 0, &bits)) return false;
        // Stops at the field's count, so a single 8 stands for all three samples of an RGB
        // picture.
        for (uint32_t s = 1; s < samples && s < f->bitsPerSample.count; s++) {
            uint32_t other;
            if (!tiffFieldValue(p, &f->bitsPerSample, s, &other) || other != bits) return false;
        }
    }

    p->photometric = photometric;
    switch (photometric) {
    case TIFF_PHOTOMETRIC_MIN_IS_WHITE:
    case TIFF_PHOTOMETRIC_MIN_IS_BLACK:
        if (samples != 1 || (bits != 1 && bits != 4 && bits != 8)) return false;
        p->bitsPerPixel = (int32_t)bits;
        return true;
    case TIFF_PHOTOMETRIC_PALETTE:
        // Holding bits to 4 or 8 keeps the shift below in range; it gives 48 or 768 entries.
        if (samples != 1 || (bits != 4 && bits != 8)) return false;
        // Red, green and blue tables of 2^bits entries each.
        if (!f->colorMap.present || f->colorMap.type != TYPE_SHORT ||
            f->colorMap.count != (3u << bits))
            return false;
        p->colorMap = f->colorMap;
        p->bitsPerPixel = (int32_t)bits;
        return true;
    case TIFF_PHOTOMETRIC_RGB:
        // The planar layout matters only here; with one sample per pixel both layouts are the
        // same.
        if (samples != 3 || bits != 8 || planar != 1) return false;
        p->bitsPerPixel = 24;
        return true;
    default:
        return false;
    }
}

// Needs p->bitsPerPixel, so settleDepth must have succeeded first.
bool settleGeometry(TiffPicture *p, const Fields *f) {
    if (!f->width.present || !f->height.present) return false;
    if (!tiffFieldValue(p, &f->width, 0, &p->width)) return false;
    if (!tiffFieldValue(p, &f->height, 0, &p->height)) return false;
    if (p->width == 0 || p->height == 0) return false;
    if (p->width > 0x7FFFFFFFu || p->height > 0x7FFFFFFFu) return false;

    uint64_t rowBits = (uint64_t)p->width * (uint32_t)p->bitsPerPixel;
    uint64_t rowBytes = (rowBits + 7) / 8;
    // Rows are padded to 4 bytes in the image size but not in the strips: 10 pixels of 24 bits are
    // 240 bits, a rowBytes of 30 and a paddedRow of 32.
    uint64_t paddedRow = (rowBits + 31) / 32 * 4;
    // Cannot overflow: sides below 2^31 and at most 24 bits per pixel keep the product under 3 *
    // 2^62.
    uint64_t imageSize = paddedRow * p->height;
    if (imageSize > 0x7FFFFFFFu) return false;
    p->rowBytes = (uint32_t)rowBytes;
    p->imageSize = (uint32_t)imageSize;

    uint32_t compression;
    if (!scalar(p, &f->compression, TIFF_COMPRESSION_NONE, &compression)) return false;
    if (compression != TIFF_COMPRESSION_NONE && compression != TIFF_COMPRESSION_PACKBITS)
        return false;
    p->compression = compression;

    uint32_t rowsPerStrip;
    if (!scalar(p, &f->rowsPerStrip, 0xFFFFFFFFu, &rowsPerStrip) || rowsPerStrip == 0)
        return false;
    // An absent field arrives as 0xFFFFFFFF and becomes the height here, which makes the picture
    // one strip.
    if (rowsPerStrip > p->height) rowsPerStrip = p->height;
    p->rowsPerStrip = rowsPerStrip;
    // Rounds up for a short last strip: 100 rows at 30 per strip give 129 / 30 = 4. Zero rows per
    // strip was refused above.
    p->stripCount = (uint32_t)(((uint64_t)p->height + rowsPerStrip - 1) / rowsPerStrip);

    if (!f->stripOffsets.present || f->stripOffsets.count < p->stripCount) return false;
    p->stripOffsets = f->stripOffsets;
    if (f->stripByteCounts.present) {
        if (f->stripByteCounts.count < p->stripCount) return false;
    } else if (compression != TIFF_COMPRESSION_NONE) {
        return false;  // a compressed strip's length cannot be worked out
    }
    // Copied even when absent, because tiffStripExtent looks at `present` to choose between the
    // stored length and a computed one.
    p->stripByteCounts = f->stripByteCounts;
    return true;
}

}  // namespace

bool tiffFieldValue(const TiffPicture *p, const TiffField *field, uint32_t index,
                    uint32_t *out) {
    uint32_t size = typeBytes(field->type);
    if (!field->present || size == 0 || index >= field->count) return false;
    uint8_t bytes[4];
    const uint8_t *at;
    // The whole field must fit in the entry, not just the value asked for: two SHORTs are inline,
    // while three take 6 bytes and lie at an offset.
    if ((uint64_t)field->count * size <= 4) {
        at = field->value + index * size;
    } else {
        uint64_t offset = (uint64_t)tiffGet32(&p->file, field->value) + (uint64_t)index * size;
        // The sum is made in 64 bits, so an offset past 4 GiB is refused instead of wrapping to an
        // earlier place in the file.
        if (offset > 0xFFFFFFFFu) return false;
        if (!tiffFileRead(&p->file, (uint32_t)offset, bytes, size)) return false;
        at = bytes;
    }
    switch (size) {
    case 1: *out = at[0]; break;
    case 2: *out = tiffGet16(&p->file, at); break;
    default: *out = tiffGet32(&p->file, at); break;
    }
    return true;
}

bool tiffStripExtent(const TiffPicture *p, uint32_t strip, uint32_t *offset,
                     uint32_t *byteCount, uint32_t *rows) {
    if (strip >= p->stripCount) return false;
    uint32_t first = strip * p->rowsPerStrip;  // below height: no overflow
    // The last strip may be short: with 100 rows at 30 per strip, strip 3 starts at row 90 and has
    // 10 rows.
    uint32_t n = p->height - first;
    if (n > p->rowsPerStrip) n = p->rowsPerStrip;
    uint64_t needed = (uint64_t)n * p->rowBytes;

    uint32_t at, count;
    if (!tiffFieldValue(p, &p->stripOffsets, strip, &at)) return false;
    if (p->stripByteCounts.present) {
        if (!tiffFieldValue(p, &p->stripByteCounts, strip, &count)) return false;
    } else {
        if (needed > 0xFFFFFFFFu) return false;
        count = (uint32_t)needed;
    }
    // Compared by subtraction because at + count could wrap; the first test keeps the difference
    // from going below zero.
    if (at > p->file.size || count > p->file.size - at) return false;
    if (p->compression == TIFF_COMPRESSION_NONE) {
        // Past this test `needed` is no more than a 32-bit count, so the cast below loses nothing.
        if (count < needed) return false;
        count = (uint32_t)needed;  // bytes beyond the rows are not the picture's
    } else if (count == 0) {
        // For packed data only an empty strip is refused here; whether the bytes fill the rows is
        // not checked.
        return false;
    }
    *offset = at;
    *byteCount = count;
    *rows = n;
    return true;
}

// On failure `p` may be left partly filled, so its contents count only after RC_OK.
int32_t tiffReadPicture(int32_t handle, TiffPicture *p) {
    *p = TiffPicture();
    if (!tiffFileMeasure(&p->file, handle)) return RC_NOT_RECOGNIZED;
    Fields f = Fields();
    int32_t result = readFields(p, &f);
    if (result != RC_OK) return result;
    if (f.tiled) return RC_NOT_RECOGNIZED;
    // The order matters: settleGeometry computes row sizes from the bitsPerPixel that settleDepth
    // stores.
    if (!settleDepth(p, &f) || !settleGeometry(p, &f)) return RC_NOT_RECOGNIZED;
    // Every strip inside the file before anyone is told this is a picture.
    for (uint32_t s = 0; s < p->stripCount; s++) {
        uint32_t offset, count, rows;
        if (!tiffStripExtent(p, s, &offset, &count, &rows)) return RC_NOT_RECOGNIZED;
    }
    // The colour map's last number inside the file as well.
    if (p->photometric == TIFF_PHOTOMETRIC_PALETTE) {
        uint32_t last;
        if (!tiffFieldValue(p, &p->colorMap, p->colorMap.count - 1, &last))
            return RC_NOT_RECOGNIZED;
    }
    return RC_OK;
}
