// The AVX2 decoder: the vector loop of hex_vector_parts.h with a step of
// 64 bytes of text to 32 bytes of row, and the writer's own lines (120
// digits, then CR LF) taken whole, 122 bytes of text to 60 bytes of row at a
// time. Where skipped bytes come thick, the SSSE3 decoder takes a window of
// text, with its compacting run; it also takes the chunk's last few bytes.
//
// Built with a target attribute; the decoder is chosen only where
// cpuHasAvx2() says so (an AVX2 CPU has SSSE3 too).
#include "raster/hex/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>
#include <string.h>

#include "raster/hex/hex_vector_parts.h"
#include "raster/hex/target_attributes.h"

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

// A writer's line at the text, with row for all of it: decodes it and says
// so. The caller has checked that its first 64 bytes are digits and gives
// the 32 bytes of row they make as head.
VX_TARGET_AVX2 inline bool takeWriterLine(HexCursor *c, __m256i head) {
    const __m256i third = _mm256_loadu_si256((const __m256i *)(c->text + 64));
    const __m256i fourth = _mm256_loadu_si256((const __m256i *)(c->text + 96));
    uint16_t lineEnd;
    memcpy(&lineEnd, c->text + 120, 2);
    if ((skippedBits(third) | (skippedBits(fourth) & 0x00FFFFFF)) != 0 ||
        lineEnd != ('\n' << 8 | '\r'))
        return false;
    _mm256_storeu_si256((__m256i *)c->out, head);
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

// The loop's step: 64 bytes of text to 32 bytes of row, or a writer's line.
struct Avx2Step : hexvector::StepKind<uint64_t, STEP_TEXT, STEP_OUT> {
    typedef __m256i Row;
    __m256i first, second;

    VX_TARGET_AVX2 explicit Avx2Step(const uint8_t *text)
        : first(_mm256_loadu_si256((const __m256i *)text)),
          second(_mm256_loadu_si256((const __m256i *)(text + 32))) {}
    VX_TARGET_AVX2 Mask skipped() const {
        return skippedBits(first) | (uint64_t)skippedBits(second) << 32;
    }
    VX_TARGET_AVX2 bool takeWholeLine(HexCursor *c, ptrdiff_t left, ptrdiff_t room) const {
        return left >= LINE_SPAN && room >= LINE_OUT && takeWriterLine(c, pairUp(first, second));
    }
    VX_TARGET_AVX2 void pack(Row *row) const { *row = pairUp(first, second); }
    VX_TARGET_AVX2 static void store(uint8_t *out, const Row &row) {
        _mm256_storeu_si256((__m256i *)out, row);
    }
};

}  // namespace

VX_TARGET_AVX2 VX_INLINE_ALL void decodeHexAvx2(HexCursor *c) {
    hexvector::decodeLoop<Avx2Step>(c, decodeHexSsse3, ssse3Window);
}

#else

void decodeHexAvx2(HexCursor *c) { decodeHexScalar(c); }

#endif
