// Pieces shared by the vector decoders (hex_decode_sse2.cpp and
// hex_decode_ssse3.cpp): the digit values and skipped bytes of 16 bytes of
// text, the pairing of digit values into bytes, and the main loop.
//
// The main loop takes 32 bytes of text at a time and makes 16 bytes of row
// from them while no byte of the 32 is skipped. At the first byte that is no
// digit (a blank or line end, mostly) it keeps the whole pairs in front of
// it, and a short scalar step takes the text up to where the next pair
// begins. Where skipped
// bytes come thick (two steps in a row with few pairs), it hands the text to
// the caller's dense-text routine.
#pragma once

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

#include "raster/hex_decode.h"
#include "raster/hex_digit_tables.h"
#include "raster/target_attributes.h"

namespace hexvector {

enum {
    BLOCK_TEXT = 32,     // bytes of text per vector step
    BLOCK_OUT = 16,      // bytes of row they give
    THIN_PAIRS = 4,      // a step with fewer pairs than this found skips close together
    SCALAR_WINDOW = 64,  // text handed to the scalar decoder where skips are dense
};

// The digit value of each byte that is a digit: its low half, plus 9 for
// the letters. What it gives for other bytes is never used.
VX_TARGET_SSE2 inline __m128i digitValues(__m128i text) {
    const __m128i letter = _mm_cmpgt_epi8(text, _mm_set1_epi8('9'));
    return _mm_add_epi8(_mm_and_si128(text, _mm_set1_epi8(0x0F)),
                        _mm_and_si128(letter, _mm_set1_epi8(9)));
}

// One bit per byte that is no digit, and so skipped. Each range test is an
// unsigned one, made signed by moving the range's start to -128.
VX_TARGET_SSE2 inline uint32_t skippedBits(__m128i text) {
    const __m128i fromZero = _mm_add_epi8(text, _mm_set1_epi8((char)(0x80 - '0')));
    const __m128i fromA =
        _mm_add_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8((char)(0x80 - 'a')));
    const __m128i figure = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 10), fromZero);
    const __m128i letter = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 6), fromA);
    return ~(uint32_t)_mm_movemask_epi8(_mm_or_si128(figure, letter)) & 0xFFFF;
}

// 16 digit values to 8 bytes, one in the low byte of each 16-bit lane: the
// even digit's low half shifted up, ORed with the whole odd digit.
VX_TARGET_SSE2 inline __m128i pairUp(__m128i values) {
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi8(0x0F)), 4);
    const __m128i low = _mm_srli_epi16(values, 8);
    return _mm_and_si128(_mm_or_si128(high, low), _mm_set1_epi16(0x00FF));
}

inline uint32_t lowestBit(uint32_t bits) { return (uint32_t)__builtin_ctz(bits); }

// Text up to where the next pair begins: through the skipped bytes and the
// second digit of a pair begun in front of them.
inline void stepToNextPair(HexCursor *c) {
    const uint16_t *const high = kHexDigitTables.high;
    const uint16_t *const low = kHexDigitTables.low;
    do {
        uint32_t byte = *c->text++;
        if (c->pendingHigh < 0) {
            uint32_t half = high[byte];
            if (!(half & HEX_SKIPPED))
                c->pendingHigh = (int32_t)half;
        } else {
            uint32_t half = low[byte];
            if (!(half & HEX_SKIPPED)) {
                *c->out++ = (uint8_t)(c->pendingHigh | half);
                c->pendingHigh = -1;
            }
        }
    } while (c->text != c->end && c->out != c->outEnd &&
             (c->pendingHigh >= 0 || (kHexDigitTables.low[*c->text] & HEX_SKIPPED)));
}

inline void scalarWindow(HexCursor *c, ptrdiff_t length) {
    const uint8_t *const end = c->end;
    if (end - c->text > length)
        c->end = c->text + length;
    decodeHexScalar(c);
    c->end = end;
}

// The loop; denseRun(cursor) takes over where skipped bytes come thick and
// may consume nothing.
template <typename DenseRun>
VX_TARGET_SSE2 __attribute__((always_inline)) inline void decodeLoop(HexCursor *c,
                                                                     DenseRun denseRun) {
    bool thin = false;
    while (c->out != c->outEnd && c->text != c->end) {
        if (c->end - c->text < BLOCK_TEXT) {
            decodeHexScalar(c);  // the chunk's last few bytes
            return;
        }
        if (c->pendingHigh >= 0) {
            stepToNextPair(c);
            continue;
        }
        const __m128i first = _mm_loadu_si128((const __m128i *)c->text);
        const __m128i second = _mm_loadu_si128((const __m128i *)(c->text + 16));
        const uint32_t skipped = skippedBits(first) | skippedBits(second) << 16;
        const __m128i bytes =
            _mm_packus_epi16(pairUp(digitValues(first)), pairUp(digitValues(second)));

        // Whole pairs in front of the first skipped byte, and no more than fit.
        ptrdiff_t pairs = skipped ? (ptrdiff_t)(lowestBit(skipped) >> 1) : (ptrdiff_t)BLOCK_OUT;
        const ptrdiff_t room = c->outEnd - c->out;
        if (room >= BLOCK_OUT) {
            _mm_storeu_si128((__m128i *)c->out, bytes);
        } else {
            if (pairs > room)
                pairs = room;
            uint8_t spill[BLOCK_OUT];
            _mm_storeu_si128((__m128i *)spill, bytes);
            memcpy(c->out, spill, (size_t)pairs);
        }
        c->out += pairs;
        c->text += 2 * pairs;
        if (pairs == BLOCK_OUT) {
            thin = false;
            continue;
        }
        if (c->out == c->outEnd)
            continue;
        if (thin && pairs < THIN_PAIRS) {
            denseRun(c);
            thin = false;
        } else {
            thin = pairs < THIN_PAIRS;
            stepToNextPair(c);
        }
    }
}

}  // namespace hexvector

#endif
