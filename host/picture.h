// A picture as the host holds it in memory: the samples of a netpbm file,
// unconverted, so that turning them into the module's 8-bit grey is the job
// of the conversion routines alone.
#pragma once

#include <stdint.h>

#include <vector>

enum class PictureKind {
    Bilevel,  // PBM: 1 is black, 0 is white
    Grey,     // one grey sample (PAM BLACKANDWHITE included: 1 is white)
    Rgb,      // red, green, blue
    Cmyk,     // cyan, magenta, yellow, black
};

struct Picture {
    PictureKind kind = PictureKind::Grey;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;
    uint32_t depth = 1;           // samples stored per pixel (alpha kept, unused)
    uint32_t bytesPerSample = 1;  // 2 when maxval is above 255, big-endian
    std::vector<uint8_t> samples; // rows as the host bitmap stores them

    uint64_t rowBytes() const {
        return (uint64_t)width * depth * bytesPerSample;
    }
    // Sample `channel` of pixel x of stored row y.
    uint32_t sample(uint32_t y, uint32_t x, uint32_t channel) const {
        uint64_t at = y * rowBytes() + ((uint64_t)x * depth + channel) * bytesPerSample;
        if (bytesPerSample == 1) return samples[at];
        return ((uint32_t)samples[at] << 8) | samples[at + 1];
    }
};

// Largest picture the host takes in: both sides below 2^31 (the module's
// records hold signed 32-bit sizes) and at most this many sample bytes.
constexpr uint64_t kMaxSampleBytes = (uint64_t)1 << 28;
constexpr uint32_t kMaxSide = 0x7fffffff;
