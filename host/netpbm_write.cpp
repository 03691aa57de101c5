// The rows go out exactly as the module delivered them, top row first; only
// palette depths are looked up, because a palette index means nothing to a
// netpbm reader. The look-up is a table from a row's byte to the bytes it
// becomes, made once from the palette.
#include "host/netpbm_write.h"

#include <errno.h>
#include <string.h>

#include <new>

#include "host/temporary_file.h"
#include "module/bitmap_rows.h"
#include "raster/row_layout.h"

namespace {

struct Colour {
    uint8_t r, g, b;
};

// The bitmap's palette for the palette depths (8 bits or fewer); entries the
// bitmap does not fill fall back to an even grey ramp (black to white for 1
// bit).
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

uint32_t lumaOf(const Colour &c) { return (299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u; }

// A row of palette indices, pixelsPerByte to a byte, to the output bytes
// the table gives each byte: copies of a size known when compiled for each
// form the palette depths take, which keeps the copy a load and a store.
template <uint32_t Step>
void expandBytes(uint8_t *line, const uint8_t *table, const uint8_t *row, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        memcpy(line + Step * i, table + Step * row[i], Step);
}

// By the output bytes of one input byte, less one: 8 / depth pixels (a
// depth of 2 bits or more) of 1 or 3 bytes make at most 12.
typedef void (*ExpandBytes)(uint8_t *line, const uint8_t *table, const uint8_t *row,
                            uint32_t bytes);
const ExpandBytes kExpandBytes[12] = {expandBytes<1>,  expandBytes<2>,  expandBytes<3>,
                                      expandBytes<4>,  expandBytes<5>,  expandBytes<6>,
                                      expandBytes<7>,  expandBytes<8>,  expandBytes<9>,
                                      expandBytes<10>, expandBytes<11>, expandBytes<12>};

void expandThroughTable(uint8_t *line, const uint8_t *table, const uint8_t *row, uint32_t width,
                        uint32_t pixelsPerByte, uint32_t perPixel) {
    const uint32_t step = pixelsPerByte * perPixel;  // output bytes of one input byte
    const uint32_t whole = width / pixelsPerByte, rest = width % pixelsPerByte;
    kExpandBytes[step - 1](line, table, row, whole);
    // The last byte's pixels that the row holds.
    if (rest)
        memcpy(line + step * whole, table + step * row[whole], rest * perPixel);
}

constexpr size_t kOutputBuffer = (size_t)1 << 20;

bool seekTo(FILE *file, uint64_t at) {
#ifdef _WIN32
    return at <= (uint64_t)INT64_MAX && _fseeki64(file, (int64_t)at, SEEK_SET) == 0;
#else
    return at <= (uint64_t)INT64_MAX && fseeko(file, (off_t)at, SEEK_SET) == 0;
#endif
}

}  // namespace

std::string NetpbmWriter::begin(const std::string &path, const Bitmap &bitmap, uint32_t width,
                                uint32_t height, int32_t depth) {
    std::string error = choose(bitmap, width, height, depth);
    if (!error.empty())
        return error;
    error = output_.prepare(path);
    if (!error.empty())
        return error;
    // Rows bottom row first onto a device or a pipe are held, as for a stream.
    if (!output_.seeks())
        error = holdRows();
    if (!error.empty()) {
        output_.discard();
        return error;
    }
    // The very file the output made, never one opened again by name.
    const int fd = dupDescriptor(output_.descriptor());
    file_ = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file_) {
        const int why = errno;
        if (fd >= 0)
            closeDescriptor(fd);
        output_.discard();
        return cannot("create", why);
    }
    buffer_.resize(kOutputBuffer);
    setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return writeHeader();
}

std::string NetpbmWriter::beginStream(FILE *stream, const Bitmap &bitmap, uint32_t width,
                                      uint32_t height, int32_t depth) {
    std::string error = choose(bitmap, width, height, depth);
    if (!error.empty())
        return error;
    error = holdRows();
    if (!error.empty())
        return error;
    file_ = stream;
    stream_ = true;
    return writeHeader();
}

std::string NetpbmWriter::holdRows() {
    if (bottomUp_ && height_ > 0) {
        const uint64_t bytes = (uint64_t)height_ * outRowBytes_;
        if (bytes > (uint64_t)SIZE_MAX)
            return "out of memory";
        try {
            held_.assign((size_t)bytes, 0);
        } catch (const std::bad_alloc &) {
            return "out of memory";
        }
    }
    return std::string();
}

std::string NetpbmWriter::choose(const Bitmap &bitmap, uint32_t width, uint32_t height,
                                 int32_t depth) {
    const DepthLayout *layout = depthLayout(depth);
    // Palette indices are taken whole bytes at a time, so a palette depth
    // must divide 8.
    if (!layout || (depth < 8 && 8 % depth != 0))
        return "no netpbm form for " + std::to_string(depth) + " bits per pixel";
    depth_ = depth;
    width_ = width;
    height_ = height;
    bottomUp_ = bitmap.rowOrder == 2;
    inRowBytes_ = (uint32_t)bitmapRowBytes(width, layout->bitsPerPixel);

    Colour palette[256];
    uint32_t paletteSize = 0;
    colour_ = false;
    identity_ = false;
    if (depth <= 8) {
        paletteOf(bitmap, depth, palette, paletteSize);
        for (uint32_t i = 0; i < paletteSize; ++i)
            if (palette[i].r != palette[i].g || palette[i].g != palette[i].b)
                colour_ = true;
    }
    const uint32_t perPixel = colour_ ? 3 : 1;
    if (depth == 1) {
        // PBM's 1 is black: a dark palette entry becomes a set bit.
        const bool dark[2] = {lumaOf(palette[0]) < 128, lumaOf(palette[1]) < 128};
        table_.assign(256, 0);
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t bit = 0; bit < 8; ++bit)
                if (dark[(v >> bit) & 1])
                    table_[v] |= (uint8_t)(1u << bit);
        outRowBytes_ = inRowBytes_;
    } else if (depth <= 8) {
        // Each byte holds 8 / depth pixels, the first in the high bits: the
        // table gives the output bytes of all of a byte's pixels at once.
        const uint32_t perByte = 8 / (uint32_t)depth, mask = (1u << depth) - 1;
        pixelsPerByte_ = perByte;
        table_.assign(256 * perByte * perPixel, 0);
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t p = 0; p < perByte; ++p) {
                const Colour &c = palette[(v >> (8 - (uint32_t)depth * (p + 1))) & mask];
                uint8_t *at = &table_[(v * perByte + p) * perPixel];
                at[0] = c.r;
                if (colour_) {
                    at[1] = c.g;
                    at[2] = c.b;
                }
            }
        outRowBytes_ = width * perPixel;
        // The usual grey ramp of 8 bits maps every index to itself: the row
        // is the output.
        identity_ = depth == 8 && !colour_;
        for (uint32_t v = 0; v < 256 && identity_; ++v)
            identity_ = table_[v] == v;
    } else if (depth == 32 && cmykAsRgb_) {
        outRowBytes_ = width * 3;
    } else {
        outRowBytes_ = inRowBytes_;
    }
    line_.assign(outRowBytes_, 0);
    return std::string();
}

std::string NetpbmWriter::writeHeader() {
    const uint32_t width = width_, height = height_;
    const int32_t depth = depth_;
    const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";
    std::string header;
    if (depth == 1)
        header = "P4\n" + size;
    else if (depth == 24 || colour_ || (depth == 32 && cmykAsRgb_))
        header = "P6\n" + size + "255\n";
    else if (depth <= 8)
        header = "P5\n" + size + "255\n";
    else
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                 "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    headerBytes_ = header.size();
    nextFileRow_ = 0;
    if (fwrite(header.data(), 1, header.size(), file_) != header.size())
        failed();
    return std::string();
}

void NetpbmWriter::failed() {
    if (ok_)
        error_ = errno;
    ok_ = false;
}

bool NetpbmWriter::seekToRow(uint32_t fileRow) {
    if (fileRow == nextFileRow_)
        return true;
    return seekTo(file_, headerBytes_ + (uint64_t)fileRow * outRowBytes_);
}

bool NetpbmWriter::put(uint32_t index, const uint8_t *row) {
    if (!file_ || !ok_ || index >= height_)
        return false;
    const uint32_t fileRow = bottomUp_ ? height_ - 1 - index : index;
    if (held_.empty() && !seekToRow(fileRow)) {
        failed();
        return false;
    }
    const uint8_t *out = row;
    uint8_t *line = line_.data();
    const uint8_t *table = table_.data();
    const uint32_t width = width_;
    if (depth_ == 1) {
        for (uint32_t i = 0; i < inRowBytes_; ++i)
            line[i] = table[row[i]];
        if (width & 7)
            line[inRowBytes_ - 1] &= (uint8_t)(0xff00u >> (width & 7));
        out = line;
    } else if (depth_ <= 8 && !identity_) {
        const uint32_t perPixel = colour_ ? 3 : 1;
        expandThroughTable(line, table, row, width, pixelsPerByte_, perPixel);
        out = line;
    } else if (depth_ == 32 && cmykAsRgb_) {
        // As save takes CMYK: each of R, G, B is (255 - C)(255 - K) / 255.
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *cmyk = row + 4 * x;
            const uint32_t k = 255u - cmyk[3];
            for (uint32_t i = 0; i < 3; ++i)
                line[3 * x + i] = (uint8_t)(((255u - cmyk[i]) * k + 127) / 255);
        }
        out = line;
    }
    if (!held_.empty()) {
        if (outRowBytes_)
            memcpy(held_.data() + (size_t)fileRow * outRowBytes_, out, outRowBytes_);
    } else if (outRowBytes_ && fwrite(out, 1, outRowBytes_, file_) != outRowBytes_) {
        failed();
    }
    nextFileRow_ = fileRow + 1;
    return ok_;
}

std::string NetpbmWriter::finish() {
    if (!file_)
        return cannot("write", error_);
    if (!held_.empty() && ok_ && fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
        failed();
    // The flush is asked for on its own: the Windows C runtime's fclose
    // does not report a flush that failed.
    if (ok_ && (fflush(file_) != 0 || ferror(file_)))
        failed();
    if (!stream_ && fclose(file_) != 0)
        failed();
    file_ = nullptr;
    if (!ok_) {
        output_.discard();
        return cannot("write", error_);
    }
    std::string error = stream_ ? std::string() : output_.commit();
    if (!error.empty())
        return error;
    finished_ = true;
    return std::string();
}

void NetpbmWriter::abandon() {
    if (!file_)
        return;
    if (stream_)
        fflush(file_);
    else
        fclose(file_);
    file_ = nullptr;
    output_.discard();
}
