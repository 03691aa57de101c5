/*
 * Builds the whole preview file in memory as a string: a binary header, a short PostScript
 * section, then a TIFF. tiffPreviewFile makes both sections first, because the header holds their
 * lengths. greyTiff works out its offsets before writing, so everything can be appended in order
 * through the little-endian helpers. Offsets inside the TIFF count from its own first byte, those
 * in the header from the start of the file.
 */
#include "bench/preview_file.h"

#include <vector>

namespace {

// The header is seven 4-byte fields and a 2-byte checksum: 7 * 4 + 2 = 30.
enum { ROWS_PER_STRIP = 16, BINARY_HEADER = 30 };

void le16(std::string *out, uint32_t v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8 & 0xFF));
}

void le32(std::string *out, uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// One entry of the directory: a SHORT or a LONG, one value or an offset.
void entry(std::string *out, uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    le16(out, tag);
    le16(out, type);
    le32(out, count);
    // A single SHORT fills the first two of the four value bytes; the padding keeps every entry at
    // 12 bytes.
    if (type == 3 && count == 1) {
        le16(out, value);
        le16(out, 0);
    } else {
        le32(out, value);
    }
}

std::string greyTiff(const PicturePattern &pattern, int32_t width, int32_t height) {
    enum { SHORT = 3, LONG = 4, ENTRIES = 9 };
    // Rounded up, so a partial last strip counts: 40 rows give 55 / 16 = 3 strips.
    const uint32_t strips = (uint32_t)(height + ROWS_PER_STRIP - 1) / ROWS_PER_STRIP;
    // File header, entry count, entries and next-directory offset: 8 + 2 + 108 + 4 = 122. ENTRIES
    // must match the entry calls below, or every later offset is off.
    const uint32_t offsetsAt = 8 + 2 + ENTRIES * 12 + 4;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t pixelsAt = countsAt + 4 * strips;
    std::string t = "II";
    le16(&t, 42);
    le32(&t, 8);
    le16(&t, ENTRIES);
    // TIFF wants the entries in ascending order of tag.
    entry(&t, 256, LONG, 1, (uint32_t)width);
    entry(&t, 257, LONG, 1, (uint32_t)height);
    entry(&t, 258, SHORT, 1, 8);
    entry(&t, 259, SHORT, 1, 1);  // no compression
    entry(&t, 262, SHORT, 1, 1);  // black is zero
    entry(&t, 273, LONG, strips, offsetsAt);
    entry(&t, 277, SHORT, 1, 1);
    entry(&t, 278, LONG, 1, ROWS_PER_STRIP);
    entry(&t, 279, LONG, strips, countsAt);
    le32(&t, 0);
    for (uint32_t s = 0; s < strips; ++s)
        le32(&t, pixelsAt + s * ROWS_PER_STRIP * (uint32_t)width);
    for (uint32_t s = 0; s < strips; ++s) {
        // Rows left from this strip on; for 40 rows, strip 2 has 40 - 32 = 8.
        const int32_t rows = height - (int32_t)s * ROWS_PER_STRIP;
        le32(&t, (uint32_t)(rows < ROWS_PER_STRIP ? rows : ROWS_PER_STRIP) * (uint32_t)width);
    }
    // Rows follow each other unpadded, as the strip offsets assume. The pattern must have been
    // made with this same width, since row() steps by its own.
    for (int32_t y = 0; y < height; ++y)
        t.append((const char *)pattern.row(y), (size_t)width);
    return t;
}

}  // namespace

std::string tiffPreviewFile(const PicturePattern &pattern, int32_t width, int32_t height) {
    const std::string postScript = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 " +
                                   std::to_string(width) + " " + std::to_string(height) +
                                   "\r\n%%EOF\r\n";
    const std::string tiff = greyTiff(pattern, width, height);
    std::string file;
    le32(&file, 0xC6D3D0C5u);
    le32(&file, BINARY_HEADER);
    le32(&file, (uint32_t)postScript.size());
    le32(&file, 0);
    le32(&file, 0);
    // The TIFF starts right after the PostScript, matching the order of the final concatenation.
    le32(&file, BINARY_HEADER + (uint32_t)postScript.size());
    le32(&file, (uint32_t)tiff.size());
    le16(&file, 0xFFFF);  // no checksum
    return file + postScript + tiff;
}
