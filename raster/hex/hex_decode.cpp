// The scalar decoder. Pairs of digits are decoded two at a time from two
// small tables whose entries carry a mark for the bytes that are skipped, so
// that the common run of digits takes one test per two output bytes; a pair
// with a skipped byte in it goes through the byte-at-a-time step.
#include "raster/hex/hex_decode.h"

#include "raster/hex/cpu_features.h"
#include "raster/hex/hex_digit_tables.h"

void decodeHexScalar(HexCursor *cursor) {
    const uint16_t *const high = kHexDigitTables.high;
    const uint16_t *const low = kHexDigitTables.low;
    const uint8_t *text = cursor->text;
    const uint8_t *const end = cursor->end;
    uint8_t *out = cursor->out;
    uint8_t *const outEnd = cursor->outEnd;
    int32_t pendingHigh = cursor->pendingHigh;

    while (out != outEnd && text != end) {
        if (pendingHigh < 0) {
            while (end - text >= 4 && outEnd - out >= 2) {
                uint32_t first = high[text[0]] | low[text[1]];
                uint32_t second = high[text[2]] | low[text[3]];
                if ((first | second) & HEX_SKIPPED)
                    break;
                out[0] = (uint8_t)first;
                out[1] = (uint8_t)second;
                out += 2;
                text += 4;
            }
            if (end - text >= 2 && out != outEnd) {
                uint32_t pair = high[text[0]] | low[text[1]];
                if (!(pair & HEX_SKIPPED)) {
                    *out++ = (uint8_t)pair;
                    text += 2;
                    continue;
                }
            }
            if (out == outEnd || text == end)
                break;
        }
        uint32_t byte = *text++;
        if (pendingHigh < 0) {
            uint32_t half = high[byte];
            if (!(half & HEX_SKIPPED))
                pendingHigh = (int32_t)half;
        } else {
            uint32_t half = low[byte];
            if (!(half & HEX_SKIPPED)) {
                *out++ = (uint8_t)(pendingHigh | half);
                pendingHigh = -1;
            }
        }
    }
    cursor->text = text;
    cursor->out = out;
    cursor->pendingHigh = pendingHigh;
}

HexDecoder pickHexDecoder() {
    if (cpuHasAvx512())
        return &decodeHexAvx512;
    if (cpuHasAvx2())
        return &decodeHexAvx2;
    if (cpuHasSsse3())
        return &decodeHexSsse3;
    if (cpuHasSse2())
        return &decodeHexSse2;
    return &decodeHexScalar;
}
