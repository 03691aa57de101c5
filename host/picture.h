// A picture as the host reads it: the shape of a netpbm file and how its
// samples are held, unconverted, so that turning them into the module's
// 8-bit grey is the job of the conversion routines alone.
#pragma once

#include <stdint.h>

enum class PictureKind {
    Bilevel,  // PBM: 1 is black, 0 is white
    Grey,     // one grey sample (PAM BLACKANDWHITE included: 1 is white)
    Rgb,      // red, green, blue
    Cmyk,     // cyan, magenta, yellow, black
};

// How the samples are stored in the file.
enum class SampleEncoding {
    Raw,        // bytes, 1 or 2 a sample (big-endian)
    RawBits,    // raw PBM: 8 pixels a byte, first pixel in the high bit
    Plain,      // decimal numbers
    PlainBits,  // plain PBM: one "0" or "1" a pixel
};

struct Picture {
    PictureKind kind = PictureKind::Grey;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;
    uint32_t depth = 1;           // samples stored per pixel (alpha kept, unused)
    uint32_t bytesPerSample = 1;  // 2 when maxval is above 255, big-endian
                                  // (PBM: one byte a pixel, 1 is black, once read)
    SampleEncoding encoding = SampleEncoding::Raw;

    uint64_t rowBytes() const { return (uint64_t)width * depth * bytesPerSample; }
};

// Largest picture the host takes in: both sides below 2^31 (the module's
// records hold signed 32-bit sizes) and rows of at most this many bytes.
constexpr uint64_t kMaxRowBytes = (uint64_t)1 << 28;
constexpr uint32_t kMaxSide = 0x7fffffff;
