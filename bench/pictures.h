// The pictures and PostScript texts the benchmarks feed to the module.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// 8-bit grey samples: a fixed pseudo-random block of rows, repeated down the
// picture, so that every digit value turns up and no run of bytes repeats
// within a row.
struct PicturePattern {
    enum { ROWS = 61 };
    int32_t width = 0;
    std::vector<uint8_t> bytes;  // ROWS rows of width bytes
    const uint8_t *row(int32_t y) const {
        return bytes.data() + (size_t)(y % ROWS) * (size_t)width;
    }
};

PicturePattern makePattern(int32_t width);

// A file as the module's writer lays it out for a width x height picture of
// the pattern: the 19 header lines, 120-digit sample lines, the trailer.
struct EpsText {
    std::string text;
    uint64_t headerBytes = 0;  // up to the first sample digit
    uint64_t sampleBytes = 0;  // the hex text of the rows, line ends included
};

EpsText writerText(const PicturePattern &pattern, int32_t width, int32_t height,
                   int32_t rowsWritten = -1);

// A PostScript header with `definitions` definitions (at least 3: "/dK K
// def", then the image's own "/w", "/h" and "/picstr") and as many drawing
// statements of undefined words, then an image statement whose operands are
// the names defined last, then one row of samples. scannedBytes is the
// length up to the end of the image statement: what fltInfo reads.
std::string definitionsText(int32_t definitions, int32_t width, int32_t height,
                            uint64_t *scannedBytes);
