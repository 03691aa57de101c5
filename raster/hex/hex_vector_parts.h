// Pieces shared by the vector decoders: the digit values and skipped bytes of
// 16 bytes of text, the pairing of digit values into bytes, and the main
// loop with its SSE2 step (hex_decode_sse2.cpp and hex_decode_ssse3.cpp; the
// AVX2 decoder runs the same loop with a step of its own).
//
// The main loop takes a step of text at a time (32 bytes for SSE2) and makes
// half as many bytes of row from them while no byte of the step is skipped.
// At the first byte that is no digit (a blank or line end, mostly) it keeps
// the whole pairs in front of it, and a short scalar step takes the text up
// to where the next pair begins. Where skipped bytes come thick (two steps
// in a row with few pairs), it hands the text to the caller's dense-text
// routine.
#pragma once

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

#include "raster/hex/hex_decode.h"
#include "raster/hex/hex_digit_tables.h"
#include "raster/hex/target_attributes.h"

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
inline uint32_t lowestBit(uint64_t bits) { return (uint32_t)__builtin_ctzll(bits); }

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

// The loop, written once for every vector width. Step is one step's text:
// Step(text) loads Step::TEXT bytes; skipped() gives a bit for each of them
// that is no digit (a Step::Mask); pack(&row) makes the Step::OUT bytes of
// row they give and Step::store(out, row) writes them; takeWholeLine(cursor,
// left, room) may take a longer stretch of digits in one go where skipped()
// was 0, or answer false. tail(cursor) decodes what is left when less than a
// step's text is; denseRun(cursor) takes over where skipped bytes come thick
// and may consume nothing.
//
// Step's members carry the target attribute of their instruction set and the
// loop none, so that one loop serves every width: the caller inlines it whole
// with VX_INLINE_ALL and so gives it its own instruction set. For the same
// reason no vector passes by value between the loop and its step (pack
// fills the row rather than returning it): outside an instruction set a
// vector's calling convention differs, and compilers refuse or warn.
template <typename Step, typename Tail, typename DenseRun>
inline void decodeLoop(HexCursor *shared, Tail tail, DenseRun denseRun) {
    // The loop works on a copy of the cursor whose address stays here, so
    // that the compiler may keep it in registers: a row byte stored through
    // the cursor's own `out` could otherwise be the cursor, and every field
    // would be read again after each store. The routines called out of line
    // get the caller's cursor, brought up to date around each call. Worth
    // most in 32 bits (bench/RESULTS.md, "The 32-bit read path").
    HexCursor local = *shared;
    HexCursor *const c = &local;
    bool thin = false;
    while (c->out != c->outEnd && c->text != c->end) {
        const ptrdiff_t left = c->end - c->text;
        if (left < Step::TEXT) {
            *shared = local;
            tail(shared);  // the chunk's last few bytes
            return;
        }
        if (c->pendingHigh >= 0) {
            stepToNextPair(c);
            continue;
        }
        const ptrdiff_t room = c->outEnd - c->out;
        const Step step(c->text);
        const typename Step::Mask skipped = step.skipped();
        if (skipped == 0 && step.takeWholeLine(c, left, room)) {
            thin = false;
            continue;
        }

        // Whole pairs in front of the first skipped byte, and no more than fit.
        typename Step::Row row;
        step.pack(&row);
        ptrdiff_t pairs = skipped ? (ptrdiff_t)(lowestBit(skipped) >> 1) : (ptrdiff_t)Step::OUT;
        if (room >= Step::OUT) {
            Step::store(c->out, row);
        } else {
            if (pairs > room)
                pairs = room;
            uint8_t spill[Step::OUT];
            Step::store(spill, row);
            memcpy(c->out, spill, (size_t)pairs);
        }
        c->out += pairs;
        c->text += 2 * pairs;
        if (pairs == Step::OUT) {
            thin = false;
            continue;
        }
        if (c->out == c->outEnd)
            continue;
        if (thin && pairs < THIN_PAIRS) {
            *shared = local;
            denseRun(shared);
            local = *shared;
            thin = false;
        } else {
            thin = pairs < THIN_PAIRS;
            stepToNextPair(c);
        }
    }
    *shared = local;
}

// What every step tells the loop: the type of its skipped bits, and the
// text it takes and the row it makes (its Row, a vector type, it names
// itself). A step with a longer stretch to take whole hides takeWholeLine.
template <typename MaskType, int textBytes, int rowBytes>
struct StepKind {
    typedef MaskType Mask;
    enum { TEXT = textBytes, OUT = rowBytes };
    bool takeWholeLine(HexCursor *, ptrdiff_t, ptrdiff_t) const { return false; }
};

// The SSE2 step: 32 bytes of text to 16 bytes of row.
struct Sse2Step : StepKind<uint32_t, BLOCK_TEXT, BLOCK_OUT> {
    typedef __m128i Row;
    __m128i first, second;

    VX_TARGET_SSE2 explicit Sse2Step(const uint8_t *text)
        : first(_mm_loadu_si128((const __m128i *)text)),
          second(_mm_loadu_si128((const __m128i *)(text + 16))) {}
    VX_TARGET_SSE2 Mask skipped() const { return skippedBits(first) | skippedBits(second) << 16; }
    VX_TARGET_SSE2 void pack(Row *row) const {
        *row = _mm_packus_epi16(pairUp(digitValues(first)), pairUp(digitValues(second)));
    }
    VX_TARGET_SSE2 static void store(uint8_t *out, const Row &row) {
        _mm_storeu_si128((__m128i *)out, row);
    }
};

}  // namespace hexvector

#endif
