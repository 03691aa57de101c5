// Writing a loaded bitmap as netpbm, chosen by its depth: 1 bit PBM, 4 and
// 8 bits PGM through the palette (PPM when the palette holds colours),
// 24 bits PPM, 32 bits PAM with tuple type CMYK.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/output_file.h"
#include "module/vxeps.h"

// Rows go to the file as they arrive. They are written to a file beside
// the output that takes the output's name only once every row is there, so
// a load that fails leaves an earlier output as it was and nothing beside
// it (see ReplacingOutput for the outputs written in place). A stream (the
// standard output) gets the rows in file order as they come; rows that come
// bottom row first are held until the last one, as a stream cannot seek.
class NetpbmWriter {
public:
    NetpbmWriter() = default;
    NetpbmWriter(const NetpbmWriter &) = delete;
    NetpbmWriter &operator=(const NetpbmWriter &) = delete;
    ~NetpbmWriter() { abandon(); }

    // Picks the form from `bitmap` (depth, palette, row order, as they are
    // when the first row arrives), creates the file and writes the header
    // for `height` rows. An error text when that cannot be done.
    std::string begin(const std::string &path, const Bitmap &bitmap, uint32_t width,
                      uint32_t height, int32_t bitsPerPixel);
    // The same onto an open stream, which stays the caller's.
    std::string beginStream(FILE *stream, const Bitmap &bitmap, uint32_t width, uint32_t height,
                            int32_t bitsPerPixel);
    // 32-bit CMYK rows become RGB (a PPM) rather than a PAM CMYK, which
    // most netpbm tools do not take. Set before begin.
    void setCmykAsRgb(bool on) { cmykAsRgb_ = on; }
    bool begun() const { return file_ != nullptr || finished_; }
    // Writes the `index`-th row delivered; false once a write has failed.
    bool put(uint32_t index, const uint8_t *row);
    // Why the writes failed: "cannot write: <the system's reason>".
    std::string writeError() const { return cannot("write", error_); }
    // The errno of that first failed write, 0 when not known.
    int writeErrno() const { return error_; }
    // Completes the file and gives it the output's name.
    std::string finish();
    // Closes and removes the file being written, if any.
    void abandon();

private:
    std::string choose(const Bitmap &bitmap, uint32_t width, uint32_t height, int32_t depth);
    std::string writeHeader();
    std::string holdRows();
    bool seekToRow(uint32_t fileRow);
    void failed();

    FILE *file_ = nullptr;
    bool stream_ = false;  // file_ is the caller's stream
    ReplacingOutput output_;
    bool finished_ = false;
    bool ok_ = true;
    int error_ = 0;              // errno of the first write that failed
    std::vector<uint8_t> held_;  // a stream's rows that came bottom row first
    int32_t depth_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool bottomUp_ = false;
    bool colour_ = false;    // palette depths: PPM instead of PGM
    bool identity_ = false;  // 8 bits whose palette is the grey ramp itself
    bool cmykAsRgb_ = false;
    uint64_t headerBytes_ = 0;
    uint32_t inRowBytes_ = 0;
    uint32_t outRowBytes_ = 0;
    uint32_t nextFileRow_ = 0;
    uint32_t pixelsPerByte_ = 0;  // palette depths of 2 bits or more: 8 / depth
    std::vector<uint8_t> table_;  // palette depths: input byte to output bytes
    std::vector<uint8_t> line_;
    std::vector<char> buffer_;
};
