// Every hex decoder and encoder the module carries, each with the question
// whether this machine can run it. The tests hold each to its oracle and
// the benchmarks time each from these tables, so a new variant is one row
// here. Each table runs from the slowest to the fastest, the order in which
// the module prefers them: the scalar one first, which runs everywhere, and
// the module's pick is the last one this machine offers.
#pragma once

#include <stddef.h>

#include <ostream>
#include <string>

#include "raster/hex/cpu_features.h"
#include "raster/hex/hex_decode.h"
#include "raster/hex/hex_encode.h"

namespace vxtest {

struct HexDecoderVariant {
    const char *name;
    HexDecoder decode;
    bool (*available)();
};

struct HexEncoderVariant {
    const char *name;
    HexEncoder encode;
    bool (*available)();
};

inline bool everywhere() { return true; }

// The last variant of a table this machine offers: the one the module picks.
template <typename Variant, size_t count>
const Variant &widestOffered(const Variant (&table)[count]) {
    size_t widest = 0;
    for (size_t i = 0; i < count; ++i)
        if (table[i].available())
            widest = i;
    return table[widest];
}

const HexDecoderVariant kHexDecoders[] = {
    {"scalar", &decodeHexScalar, &everywhere},   {"sse2", &decodeHexSse2, &cpuHasSse2},
    {"ssse3", &decodeHexSsse3, &cpuHasSsse3},    {"avx2", &decodeHexAvx2, &cpuHasAvx2},
    {"avx512", &decodeHexAvx512, &cpuHasAvx512},
};

const HexEncoderVariant kHexEncoders[] = {
    {"scalar", &encodeHexScalar, &everywhere},
    {"sse2", &encodeHexSse2, &cpuHasSse2},
    {"avx2", &encodeHexAvx2, &cpuHasAvx2},
};

// Why a variant is skipped where available() says no.
const char kHexVariantNotOffered[] = "this CPU (or its system) does not offer the instructions";

// The variant's name with a capital, as the tests' names carry it.
inline std::string titleName(const char *name) {
    std::string title = name;
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
        title[0] = (char)(title[0] - 'a' + 'A');
    return title;
}

inline void PrintTo(const HexDecoderVariant &v, std::ostream *os) { *os << v.name; }
inline void PrintTo(const HexEncoderVariant &v, std::ostream *os) { *os << v.name; }

}  // namespace vxtest
