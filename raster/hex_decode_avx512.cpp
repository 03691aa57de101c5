// The AVX-512 decoder: 64 bytes of text a step whatever they hold. The
// digits of a step are compressed to the front of a register (VBMI2), a
// digit left over from the step before is put in front of them (VBMI), and
// their pairs are stored as bytes of row; a digit left over at the end waits
// in the cursor for the next step. Skipped bytes cost nothing of their own,
// wherever they stand. The writer's own lines (120 digits, then CR LF) are
// taken whole, 122 bytes of text to 60 bytes of row, without the compress.
//
// The step in which the row completes goes through the scalar decoder, so
// that the cursor stops right behind the row's last digit as the scalar
// decoder's does; so do the last bytes of a chunk, fewer than a step.
//
// Built with a target attribute; the decoder is chosen only where
// cpuHasAvx512() says so.
#include "raster/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>
#include <string.h>

#include "raster/cpu_features.h"
#include "raster/hex_digit_tables.h"
#include "raster/hex_vector_parts.h"
#include "raster/target_attributes.h"

namespace {

enum {
    STEP_TEXT = 64,
    LINE_DIGITS = 120,  // the writer's line: 120 digits and CR LF
    LINE_TEXT = 122,
    LINE_OUT = 60,
    LINE_SPAN = 128,  // text looked at to tell such a line
};

struct Digits {
    __mmask64 digit;   // one bit per byte that is a digit
    __m512i values;    // their values; what other bytes hold is never used
};

VX_TARGET_AVX512 inline Digits digitsOf(__m512i text) {
    const __mmask64 figure = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(text, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const __mmask64 letter = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(text, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')), _mm512_set1_epi8(6));
    const __m512i low = _mm512_and_si512(text, _mm512_set1_epi8(0x0F));
    return Digits{(__mmask64)(figure | letter), _mm512_mask_add_epi8(low, letter, low, _mm512_set1_epi8(9))};
}

// 64 digit values to 32 bytes: the even digit's value times 16 plus the
// odd one's.
VX_TARGET_AVX512 inline __m256i pairUp(__m512i values) {
    // The zero-masked form, all lanes kept: the plain one leaves GCC 12
    // warning of an undefined register inside its own header.
    return _mm512_maskz_cvtepi16_epi8(0xFFFFFFFFu, _mm512_maddubs_epi16(values, _mm512_set1_epi16(0x0110)));
}

inline __mmask32 lowBits32(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

// A writer's line at the text, with row for all of it: decodes it and says
// so. The caller has checked that its first 64 bytes are digits.
VX_TARGET_AVX512 inline bool takeWriterLine(HexCursor *c, const Digits &first) {
    const Digits second = digitsOf(_mm512_loadu_si512((const void *)(c->text + 64)));
    const uint64_t lineDigits = (1ull << 56) - 1;  // text 64 to 119
    uint16_t lineEnd;
    memcpy(&lineEnd, c->text + 120, 2);
    if ((second.digit & lineDigits) != lineDigits || lineEnd != ('\n' << 8 | '\r')) return false;
    _mm256_storeu_si256((__m256i *)c->out, pairUp(first.values));
    _mm256_mask_storeu_epi8(c->out + 32, lowBits32(28), pairUp(second.values));
    // A line that completes the row leaves its line end unread, as every
    // decoder stops right behind the row's last digit.
    c->text += c->outEnd - c->out == LINE_OUT ? LINE_DIGITS : LINE_TEXT;
    c->out += LINE_OUT;
    return true;
}

// Indices that move every byte one place up; byte 0 then takes the
// waiting digit.
struct alignas(64) UpByOne {
    uint8_t index[64];
};

constexpr UpByOne makeUpByOne() {
    UpByOne t{};
    for (int i = 1; i < 64; ++i) t.index[i] = (uint8_t)(i - 1);
    return t;
}

constexpr UpByOne kUpByOne = makeUpByOne();

}  // namespace

VX_TARGET_AVX512 void decodeHexAvx512(HexCursor *c) {
    const __m512i shiftUp = _mm512_load_si512((const void *)kUpByOne.index);

    while (c->out != c->outEnd && c->text != c->end) {
        const ptrdiff_t left = c->end - c->text;
        if (left < STEP_TEXT) {
            decodeHexScalar(c);
            return;
        }
        const ptrdiff_t room = c->outEnd - c->out;
        const Digits block = digitsOf(_mm512_loadu_si512((const void *)c->text));
        if (c->pendingHigh < 0 && block.digit == ~(__mmask64)0 && left >= LINE_SPAN && room >= LINE_OUT &&
            takeWriterLine(c, block))
            continue;

        const bool waiting = c->pendingHigh >= 0;
        const uint32_t found = (uint32_t)__builtin_popcountll(block.digit);
        const uint32_t digits = found + (waiting ? 1 : 0);
        if ((ptrdiff_t)digits >= 2 * room) {
            hexvector::scalarWindow(c, STEP_TEXT);  // the row completes here
            continue;
        }
        __m512i values = _mm512_maskz_compress_epi8(block.digit, block.values);
        if (waiting)  // every digit one place up, the waiting one in front
            values = _mm512_mask_permutexvar_epi8(_mm512_set1_epi8((char)(c->pendingHigh >> 4)),
                                                  ~(__mmask64)1, shiftUp, values);
        _mm256_mask_storeu_epi8(c->out, lowBits32(digits / 2), pairUp(values));
        c->out += digits / 2;
        if (!(digits & 1)) {
            c->pendingHigh = -1;
        } else if (found != 0) {
            // The last digit of the step waits for its partner; a digit
            // that waited through a step without digits waits on.
            const uint32_t last = 63 - (uint32_t)__builtin_clzll(block.digit);
            c->pendingHigh = (int32_t)kHexDigitTables.high[c->text[last]];
        }
        c->text += STEP_TEXT;
    }
}

bool hexAvx512Available() { return cpuHasAvx512(); }

#else

void decodeHexAvx512(HexCursor *c) { decodeHexScalar(c); }
bool hexAvx512Available() { return false; }

#endif
