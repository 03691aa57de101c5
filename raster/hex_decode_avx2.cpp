// The AVX2 decoder: 64 bytes of text to 32 bytes of row a step while no
// byte of them is skipped, and the writer's own lines (120 digits, then
// CR LF) taken whole, 122 bytes of text to 60 bytes of row at a time. At
// the first skipped byte of a step it keeps the whole pairs in front of it
// and the scalar step of hex_vector_parts.h takes the text to where the
// next pair begins; where skipped bytes come thick, the SSSE3 decoder takes
// a window of text, with its compacting run.
//
// Built with a target attribute; the decoder is chosen only where
// cpuHasAvx2() says so (an AVX2 CPU has SSSE3 too).
#include "raster/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>
#include <string.h>

#include "raster/cpu_features.h"
#include "raster/hex_vector_parts.h"
#include "raster/target_attributes.h"

namespace {

enum {
    STEP_TEXT = 64,
    STEP_OUT = 32,
    LINE_DIGITS = 120,  // the writer's line: 120 digits and CR LF
    LINE_TEXT = 122,
    LINE_OUT = 60,
    LINE_SPAN = 128,  // text looked at to tell such a line
    DENSE_WINDOW = 128,
};

// One bit per byte that is no digit.
VX_TARGET_AVX2 inline uint32_t skippedBits(__m256i text) {
    const __m256i fromZero = _mm256_add_epi8(text, _mm256_set1_epi8((char)(0x80 - '0')));
    const __m256i fromA = _mm256_add_epi8(_mm256_or_si256(text, _mm256_set1_epi8(0x20)),
                                          _mm256_set1_epi8((char)(0x80 - 'a')));
    const __m256i figure = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), fromZero);
    const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 6), fromA);
    return ~(uint32_t)_mm256_movemask_epi8(_mm256_or_si256(figure, letter));
}

// 32 digits to 16 bytes in 16-bit lanes: the even digit's value times 16
// plus the odd one's.
VX_TARGET_AVX2 inline __m256i pairWords(__m256i text) {
    const __m256i letter = _mm256_cmpgt_epi8(text, _mm256_set1_epi8('9'));
    const __m256i values = _mm256_add_epi8(_mm256_and_si256(text, _mm256_set1_epi8(0x0F)),
                                           _mm256_and_si256(letter, _mm256_set1_epi8(9)));
    return _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
}

// 64 digits to 32 bytes, in order.
VX_TARGET_AVX2 inline __m256i pairUp(__m256i first, __m256i second) {
    const __m256i packed = _mm256_packus_epi16(pairWords(first), pairWords(second));
    return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

inline uint32_t lowestBit64(uint64_t bits) { return (uint32_t)__builtin_ctzll(bits); }

// A writer's line at the text, with row for all of it: decodes it and says
// so. The caller has checked that its first 64 bytes are digits.
VX_TARGET_AVX2 inline bool takeWriterLine(HexCursor *c, __m256i first, __m256i second) {
    const __m256i third = _mm256_loadu_si256((const __m256i *)(c->text + 64));
    const __m256i fourth = _mm256_loadu_si256((const __m256i *)(c->text + 96));
    uint16_t lineEnd;
    memcpy(&lineEnd, c->text + 120, 2);
    if ((skippedBits(third) | (skippedBits(fourth) & 0x00FFFFFF)) != 0 ||
        lineEnd != ('\n' << 8 | '\r'))
        return false;
    _mm256_storeu_si256((__m256i *)c->out, pairUp(first, second));
    const __m256i rest = pairUp(third, fourth);  // 28 bytes of row, then 4 of the next line
    if (c->outEnd - c->out >= 2 * STEP_OUT) {
        _mm256_storeu_si256((__m256i *)(c->out + STEP_OUT), rest);
    } else {
        const __m128i low = _mm256_castsi256_si128(rest), high = _mm256_extracti128_si256(rest, 1);
        _mm_storeu_si128((__m128i *)(c->out + 32), low);
        _mm_storel_epi64((__m128i *)(c->out + 48), high);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(high, 8));
        memcpy(c->out + 56, &last, 4);
    }
    // A line that completes the row leaves its line end unread, as every
    // decoder stops right behind the row's last digit.
    c->text += c->outEnd - c->out == LINE_OUT ? LINE_DIGITS : LINE_TEXT;
    c->out += LINE_OUT;
    return true;
}

VX_TARGET_AVX2 void ssse3Window(HexCursor *c) {
    const uint8_t *const end = c->end;
    if (end - c->text > DENSE_WINDOW)
        c->end = c->text + DENSE_WINDOW;
    decodeHexSsse3(c);
    c->end = end;
}

}  // namespace

VX_TARGET_AVX2 void decodeHexAvx2(HexCursor *c) {
    bool thin = false;
    while (c->out != c->outEnd && c->text != c->end) {
        const ptrdiff_t left = c->end - c->text;
        if (left < STEP_TEXT) {
            decodeHexSsse3(c);  // the chunk's last few bytes
            return;
        }
        if (c->pendingHigh >= 0) {
            hexvector::stepToNextPair(c);
            continue;
        }
        const ptrdiff_t room = c->outEnd - c->out;
        const __m256i first = _mm256_loadu_si256((const __m256i *)c->text);
        const __m256i second = _mm256_loadu_si256((const __m256i *)(c->text + 32));
        const uint64_t skipped = skippedBits(first) | (uint64_t)skippedBits(second) << 32;
        if (skipped == 0 && left >= LINE_SPAN && room >= LINE_OUT &&
            takeWriterLine(c, first, second)) {
            thin = false;
            continue;
        }
        const __m256i bytes = pairUp(first, second);
        ptrdiff_t pairs = skipped ? (ptrdiff_t)(lowestBit64(skipped) >> 1) : (ptrdiff_t)STEP_OUT;
        if (room >= STEP_OUT) {
            _mm256_storeu_si256((__m256i *)c->out, bytes);
        } else {
            if (pairs > room)
                pairs = room;
            uint8_t spill[STEP_OUT];
            _mm256_storeu_si256((__m256i *)spill, bytes);
            memcpy(c->out, spill, (size_t)pairs);
        }
        c->out += pairs;
        c->text += 2 * pairs;
        if (pairs == STEP_OUT) {
            thin = false;
            continue;
        }
        if (c->out == c->outEnd)
            continue;
        if (thin && pairs < hexvector::THIN_PAIRS) {
            ssse3Window(c);
            thin = false;
        } else {
            thin = pairs < hexvector::THIN_PAIRS;
            hexvector::stepToNextPair(c);
        }
    }
}

bool hexAvx2Available() { return cpuHasAvx2(); }

#else

void decodeHexAvx2(HexCursor *c) { decodeHexScalar(c); }
bool hexAvx2Available() { return false; }

#endif
