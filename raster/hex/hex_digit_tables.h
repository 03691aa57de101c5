// Digit tables of the hex decoder, made at compile time.
#pragma once

#include <stdint.h>

enum { HEX_SKIPPED = 0x100 };  // set in both tables for every byte that is no digit

struct HexDigitTables {
    uint16_t high[256];  // 16 x value, as the first digit of a pair
    uint16_t low[256];   // the value, as the second digit of a pair
};

// The digits are those readhexstring takes: "0" to "9", "A" to "F" and "a"
// to "f", with their usual values. Every other byte is passed over.
constexpr bool hexIsDigit(int32_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
           (byte >= 'a' && byte <= 'f');
}

constexpr int32_t hexDigitValue(int32_t byte) {
    return byte <= '9' ? byte - '0' : (byte | 0x20) - 'a' + 10;
}

constexpr HexDigitTables makeHexDigitTables() {
    HexDigitTables tables{};
    for (int32_t b = 0; b < 256; ++b) {
        const bool digit = hexIsDigit(b);
        tables.high[b] = (uint16_t)(digit ? hexDigitValue(b) << 4 : HEX_SKIPPED);
        tables.low[b] = (uint16_t)(digit ? hexDigitValue(b) : HEX_SKIPPED);
    }
    return tables;
}

inline constexpr HexDigitTables kHexDigitTables = makeHexDigitTables();
