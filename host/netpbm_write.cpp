// The rows go out exactly as the module delivered them, top row first; only
// palette depths are looked up, because a palette index means nothing to a
// netpbm reader.
#include "host/netpbm_write.h"

#include <stdio.h>

namespace {

struct Colour {
    uint8_t r, g, b;
};

// The bitmap's palette for depths 1, 4 and 8; entries the bitmap does not
// fill fall back to an even grey ramp (black to white for 1 bit).
void paletteOf(const Bitmap &bitmap, int32_t bitsPerPixel, Colour *out, uint32_t &count) {
    count = 1u << bitsPerPixel;
    int32_t filled = bitmap.paletteCount < 0 ? 0 : bitmap.paletteCount;
    for (uint32_t i = 0; i < count; ++i) {
        if ((int32_t)i < filled && i < 256) {
            const RgbQuad &q = bitmap.palette[i];
            out[i] = Colour{q.rgbRed, q.rgbGreen, q.rgbBlue};
        } else {
            uint8_t v = (uint8_t)(i * 255 / (count - 1));
            out[i] = Colour{v, v, v};
        }
    }
}

uint32_t lumaOf(const Colour &c) {
    return (299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u;
}

// Palette index of pixel x in a row of 1, 4 or 8 bits, first pixel in the
// high bits.
uint32_t indexAt(const uint8_t *row, uint32_t x, int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0fu) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

class Output {
public:
    explicit Output(const std::string &path) : file_(fopen(path.c_str(), "wb")) {}
    ~Output() {
        if (file_) fclose(file_);
    }
    bool opened() const { return file_ != nullptr; }
    void put(const void *data, size_t size) {
        if (ok_ && size && fwrite(data, 1, size, file_) != size) ok_ = false;
    }
    void put(const std::string &text) { put(text.data(), text.size()); }
    // The flush is asked for on its own: the Windows C runtime's fclose
    // does not report a flush that failed.
    bool finish() {
        bool flushed = fflush(file_) == 0 && !ferror(file_);
        bool closed = fclose(file_) == 0;
        file_ = nullptr;
        return ok_ && flushed && closed;
    }

private:
    FILE *file_;
    bool ok_ = true;
};

}  // namespace

std::string writeNetpbm(const std::string &path, const Bitmap &bitmap, const RowCollector &rows) {
    const int32_t depth = rows.bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)
        return "no netpbm form for " + std::to_string(depth) + " bits per pixel";
    const uint32_t width = (uint32_t)rows.width;
    const uint32_t height = rows.rows;
    const bool bottomUp = bitmap.rowOrder == 2;
    const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";

    Colour palette[256];
    uint32_t paletteSize = 0;
    bool colourPalette = false;
    if (depth <= 8) {
        paletteOf(bitmap, depth, palette, paletteSize);
        for (uint32_t i = 0; i < paletteSize; ++i)
            if (palette[i].r != palette[i].g || palette[i].g != palette[i].b) colourPalette = true;
    }

    Output out(path);
    if (!out.opened()) return "cannot create the file";
    if (depth == 1) out.put("P4\n" + size);
    else if (depth == 24 || colourPalette) out.put("P6\n" + size + "255\n");
    else if (depth <= 8) out.put("P5\n" + size + "255\n");
    else
        out.put("P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n");

    std::vector<uint8_t> line;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = rows.bytes.data() + (size_t)(bottomUp ? height - 1 - y : y) * rows.rowBytes;
        if (depth >= 24) {
            out.put(row, rows.rowBytes);
            continue;
        }
        line.clear();
        if (depth == 1) {
            // PBM's 1 is black: a dark palette entry becomes a set bit.
            line.assign((width + 7) / 8, 0);
            for (uint32_t x = 0; x < width; ++x)
                if (lumaOf(palette[indexAt(row, x, 1)]) < 128) line[x >> 3] |= (uint8_t)(0x80u >> (x & 7));
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const Colour &c = palette[indexAt(row, x, depth)];
                if (colourPalette) {
                    line.push_back(c.r);
                    line.push_back(c.g);
                    line.push_back(c.b);
                } else {
                    line.push_back(c.r);
                }
            }
        }
        out.put(line.data(), line.size());
    }
    if (!out.finish()) return "cannot write the file";
    return std::string();
}
