// Digit tables of the hex decoder, made at compile time.
#pragma once

#include <stdint.h>

enum { HEX_SKIPPED = 0x100 };  // set in both tables for blank, CR and LF

struct HexDigitTables {
    uint16_t high[256];  // (16 x value) modulo 256, as the first digit of a pair
    uint16_t low[256];   // the value, as the second digit of a pair
};

constexpr int32_t hexDigitValue(int32_t byte) {
    // Bytes are classed as signed 8-bit values: 0x80 and above lie below "A".
    int32_t classed = byte >= 128 ? byte - 256 : byte;
    return (classed >= 65 ? byte - 55 : byte - 48) & 0xFF;
}

constexpr bool hexSkipped(int32_t byte) { return byte == 0x20 || byte == 0x0D || byte == 0x0A; }

constexpr HexDigitTables makeHexDigitTables() {
    HexDigitTables tables{};
    for (int32_t b = 0; b < 256; ++b) {
        int32_t value = hexDigitValue(b);
        tables.high[b] = (uint16_t)(hexSkipped(b) ? HEX_SKIPPED : (value << 4) & 0xFF);
        tables.low[b] = (uint16_t)(hexSkipped(b) ? HEX_SKIPPED : value);
    }
    return tables;
}

inline constexpr HexDigitTables kHexDigitTables = makeHexDigitTables();
