// Reading netpbm pictures: PBM, PGM, PPM (plain and raw) and PAM, one row
// at a time, so that a picture of any height costs one row of memory.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "host/picture.h"

// Reads the header of the first picture of `in` into `out`, leaving `in`
// at its first sample. Returns an empty text on success, otherwise what is
// wrong with the file.
std::string readNetpbmHeader(FILE *in, Picture &out);

// The rows of one picture, read on demand. Each row is checked as it is
// read (every sample against the maxval), so a damaged raster is found at
// the row that holds the damage.
class NetpbmRows {
public:
    // Reads the header; `in` stays the caller's to close.
    std::string open(FILE *in);
    const Picture &picture() const { return picture_; }
    // Reads the next row into row(). An error text when the row is damaged.
    std::string next();
    // Makes `y` the next row to be read: a seek for raw rows, a read from
    // the first row for plain ones, which are of no fixed length.
    std::string seek(uint32_t y);
    uint32_t nextRow() const { return nextRow_; }
    // After the last row: true when another netpbm picture follows (a
    // stream of several, as netpbm allows). Reads a few bytes at most.
    bool morePictures();
    // The last row read, samples as Picture describes them.
    const uint8_t *row() const { return row_.data(); }

private:
    FILE *in_ = nullptr;
    Picture picture_;
    long start_ = -1;
    uint32_t nextRow_ = 0;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> packed_;
};
