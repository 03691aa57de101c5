// The writer spends most of its time here. The scalar encoder costs each
// byte one look-up in a table of digit pairs and one two-byte store.
#include "raster/hex/hex_encode.h"

#include <string.h>

#include "raster/hex/cpu_features.h"

namespace {

struct DigitPairs {
    char pair[256][2];
};

constexpr char digitOf(int value) { return (char)(value < 10 ? '0' + value : 'A' + (value - 10)); }

constexpr DigitPairs makeDigitPairs() {
    DigitPairs table{};
    for (int b = 0; b < 256; ++b) {
        table.pair[b][0] = digitOf(b >> 4);
        table.pair[b][1] = digitOf(b & 15);
    }
    return table;
}

constexpr DigitPairs kDigitPairs = makeDigitPairs();

}  // namespace

char *encodeHexScalar(char *out, const uint8_t *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        memcpy(out + 2 * i, kDigitPairs.pair[bytes[i]], 2);
    return out + 2 * (uintptr_t)count;
}

HexEncoder pickHexEncoder() {
    if (cpuHasAvx2())
        return &encodeHexAvx2;
    return cpuHasSse2() ? &encodeHexSse2 : &encodeHexScalar;
}
