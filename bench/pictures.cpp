#include "bench/pictures.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void appendLine(std::string *out, const std::string &line) {
    out->append(line);
    out->append("\r\n");
}

// The page size of n pixels of 1.25 units, rounded down.
int64_t pageUnits(int32_t n) { return 5 * (int64_t)n / 4; }

void appendRowHex(std::string *out, const uint8_t *bytes, int32_t count) {
    int32_t onLine = 0;
    for (int32_t i = 0; i < count; ++i) {
        out->push_back(kHexDigits[bytes[i] >> 4]);
        out->push_back(kHexDigits[bytes[i] & 15]);
        if (++onLine == 60) {
            out->append("\r\n");
            onLine = 0;
        }
    }
    out->append("\r\n");
}

// Bytes of the hex text of one row: two digits a byte, a line end after
// every 60 bytes and one closing the row.
uint64_t rowTextBytes(int32_t width) {
    return 2 * (uint64_t)width + 2 * ((uint64_t)width / 60 + 1);
}

}  // namespace

PicturePattern makePattern(int32_t width) {
    PicturePattern p;
    p.width = width;
    p.bytes.resize((size_t)PicturePattern::ROWS * (size_t)width);
    uint32_t state = 0x9e3779b9u;
    for (uint8_t &b : p.bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = (uint8_t)(state >> 24);
    }
    return p;
}

// An independent oracle, laid out here apart from the writer on purpose:
// the save benchmarks check fltSave's file against this text before any
// figure is taken.
EpsText writerText(const PicturePattern &pattern, int32_t width, int32_t height,
                   int32_t rowsWritten) {
    if (rowsWritten < 0 || rowsWritten > height)
        rowsWritten = height;
    EpsText eps;
    std::string &t = eps.text;
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string pw = std::to_string(pageUnits(width)), ph = std::to_string(pageUnits(height));
    t.reserve(1024 + (size_t)(rowTextBytes(width) * (uint64_t)rowsWritten));
    appendLine(&t, "%!PS-Adobe-3.0 EPSF-3.0");
    appendLine(&t, "%%TemplateBox:0 0 " + w + " " + h);
    appendLine(&t, "%%BoundingBox: 0 0 " + pw + " " + ph);
    appendLine(&t, "%%PageOrigin:0 0");
    appendLine(&t, "/width " + w + " def");
    appendLine(&t, "/height " + h + " def");
    appendLine(&t, "/pixwidth " + pw + " def");
    appendLine(&t, "/pixheight " + ph + " def");
    for (const char *line :
         {"/picstr width string def", "/dopic {", "gsave", "width height 8",
          "[width 0 0 height neg 0 height]", "{currentfile picstr readhexstring pop}", "image",
          "grestore", "} def", "pixwidth pixheight scale", "dopic"})
        appendLine(&t, line);
    eps.headerBytes = t.size();
    for (int32_t y = 0; y < rowsWritten; ++y)
        appendRowHex(&t, pattern.row(y), width);
    eps.sampleBytes = t.size() - eps.headerBytes;
    appendLine(&t, "%%Trailer");
    appendLine(&t, "showpage");
    return eps;
}

std::string definitionsText(int32_t definitions, int32_t width, int32_t height,
                            uint64_t *scannedBytes) {
    std::string t;
    appendLine(&t, "%!PS-Adobe-3.0 EPSF-3.0");
    appendLine(&t, "%%BoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height));
    // The image statement's own three definitions come last, so that their
    // look-ups pass every other name.
    if (definitions < 3)
        definitions = 3;
    for (int32_t i = 1; i <= definitions - 3; ++i)
        appendLine(&t, "/d" + std::to_string(i) + " " + std::to_string(i) + " def");
    appendLine(&t, "/w " + std::to_string(width) + " def");
    appendLine(&t, "/h " + std::to_string(height) + " def");
    appendLine(&t, "/picstr w string def");
    // Every word of these is looked up among the definitions and not found.
    for (int32_t i = 1; i <= definitions; ++i)
        appendLine(&t, "0 " + std::to_string(i) + " moveto 100 100 lineto stroke");
    t.append("w h 8 [w 0 0 h neg 0 h] {currentfile picstr readhexstring pop} image\r\n");
    *scannedBytes = t.size();
    PicturePattern pattern = makePattern(width);
    appendRowHex(&t, pattern.row(0), width);
    appendLine(&t, "showpage");
    return t;
}
