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
    REALIGN_FROM = 32,
};

struct Digits {
    __mmask64 digit;   // one bit per byte that is a digit
    __m512i values;    // their values; what other bytes hold is never used
};

// The value of each byte below 128 that is a digit, and -128 for every
// other one: one two-register byte look-up gives values and marks at once
// (a byte of 128 or more has its own top bit set).
struct alignas(64) DigitLookUp {
    int8_t value[128];
};

constexpr DigitLookUp makeDigitLookUp() {
    DigitLookUp t{};
    for (int b = 0; b < 128; ++b) t.value[b] = hexIsDigit(b) ? (int8_t)hexDigitValue(b) : (int8_t)-128;
    return t;
}

constexpr DigitLookUp kDigitLookUp = makeDigitLookUp();

// Byte indices: the low byte of each 16-bit lane of two registers, in
// order; and every byte one place up, byte 0 then taking a waiting digit.
struct alignas(64) ByteMoves {
    uint8_t lowBytes[64];
    uint8_t upByOne[64];
};

constexpr ByteMoves makeByteMoves() {
    ByteMoves t{};
    for (int i = 0; i < 64; ++i) t.lowBytes[i] = (uint8_t)(2 * i);
    for (int i = 1; i < 64; ++i) t.upByOne[i] = (uint8_t)(i - 1);
    return t;
}

constexpr ByteMoves kByteMoves = makeByteMoves();

VX_TARGET_AVX512 inline Digits digitsOf(__m512i text) {
    const __m512i values = _mm512_permutex2var_epi8(_mm512_load_si512((const void *)kDigitLookUp.value), text,
                                                    _mm512_load_si512((const void *)(kDigitLookUp.value + 64)));
    return Digits{(__mmask64)~_mm512_movepi8_mask(_mm512_or_si512(values, text)), values};
}

// Digit values to bytes in 16-bit lanes: the even digit's value times 16
// plus the odd one's.
VX_TARGET_AVX512 inline __m512i pairWords(__m512i values) {
    return _mm512_maddubs_epi16(values, _mm512_set1_epi16(0x0110));
}

// The bytes of two registers of pairs, in order: 32 from each.
VX_TARGET_AVX512 inline __m512i pairBytes(__m512i first, __m512i second) {
    return _mm512_permutex2var_epi8(first, _mm512_load_si512((const void *)kByteMoves.lowBytes), second);
}

inline __mmask64 lowBits64(uint32_t count) { return count >= 64 ? ~(__mmask64)0 : ((__mmask64)1 << count) - 1; }

// Whether the 128 bytes of text from the step's block on begin with a
// writer's line: 120 digits, then CR LF. The block's own 64 are digits.
VX_TARGET_AVX512 inline bool writerLine(const uint8_t *text, Digits *second) {
    *second = digitsOf(_mm512_loadu_si512((const void *)(text + STEP_TEXT)));
    const __mmask64 lineDigits = lowBits64(LINE_DIGITS - STEP_TEXT);
    uint16_t lineEnd;
    memcpy(&lineEnd, text + LINE_DIGITS, 2);
    return (second->digit & lineDigits) == lineDigits && lineEnd == ('\n' << 8 | '\r');
}

}  // namespace

// The cursor is held in locals, so that the stores of row bytes (which may
// alias anything) do not make the compiler reload it at every step.
VX_TARGET_AVX512 void decodeHexAvx512(HexCursor *c) {
    const __m512i shiftUp = _mm512_load_si512((const void *)kByteMoves.upByOne);
    const uint8_t *text = c->text;
    const uint8_t *const end = c->end;
    uint8_t *out = c->out;
    uint8_t *const outEnd = c->outEnd;
    int32_t pendingHigh = c->pendingHigh;

    while (out != outEnd && end - text >= STEP_TEXT) {
        const ptrdiff_t room = outEnd - out;
        const Digits block = digitsOf(_mm512_loadu_si512((const void *)text));
        Digits second;
        if (pendingHigh < 0 && block.digit == ~(__mmask64)0 && end - text >= LINE_SPAN && room >= LINE_OUT &&
            writerLine(text, &second)) {
            _mm512_mask_storeu_epi8(out, lowBits64(LINE_OUT),
                                    pairBytes(pairWords(block.values), pairWords(second.values)));
            // A line that completes the row leaves its line end unread, as
            // every decoder stops right behind the row's last digit.
            text += room == LINE_OUT ? LINE_DIGITS : LINE_TEXT;
            out += LINE_OUT;
            continue;
        }

        // A step whose last skipped byte stands in its second half ends
        // behind it: behind a line end the next step starts at a line's
        // start, where a writer's line can be taken whole again.
        uint32_t span = STEP_TEXT;
        __mmask64 taken = block.digit;
        if (block.digit != ~(__mmask64)0) {
            const uint32_t lastSkipped = 63 - (uint32_t)__builtin_clzll(~block.digit);
            if (lastSkipped >= REALIGN_FROM) {
                span = lastSkipped + 1;
                taken &= lowBits64(span);
            }
        }
        const bool waiting = pendingHigh >= 0;
        const uint32_t found = (uint32_t)__builtin_popcountll(taken);
        const uint32_t digits = found + (waiting ? 1 : 0);
        if ((ptrdiff_t)digits >= 2 * room) {  // the row completes here
            c->text = text;
            c->out = out;
            c->pendingHigh = pendingHigh;
            hexvector::scalarWindow(c, STEP_TEXT);
            text = c->text;
            out = c->out;
            pendingHigh = c->pendingHigh;
            continue;
        }
        __m512i values = _mm512_maskz_compress_epi8(taken, block.values);
        if (waiting)  // every digit one place up, the waiting one in front
            values = _mm512_mask_permutexvar_epi8(_mm512_set1_epi8((char)(pendingHigh >> 4)), ~(__mmask64)1,
                                                  shiftUp, values);
        const __m512i words = pairWords(values);
        _mm512_mask_storeu_epi8(out, lowBits64(digits / 2), pairBytes(words, words));
        out += digits / 2;
        if (!(digits & 1)) {
            pendingHigh = -1;
        } else if (found != 0) {
            // The last digit of the step waits for its partner; a digit
            // that waited through a step without digits waits on.
            const uint32_t last = 63 - (uint32_t)__builtin_clzll(taken);
            pendingHigh = (int32_t)kHexDigitTables.high[text[last]];
        }
        text += span;
    }
    c->text = text;
    c->out = out;
    c->pendingHigh = pendingHigh;
    if (out != outEnd && text != end) decodeHexScalar(c);  // the chunk's last few bytes
}

bool hexAvx512Available() { return cpuHasAvx512(); }

#else

void decodeHexAvx512(HexCursor *c) { decodeHexScalar(c); }
bool hexAvx512Available() { return false; }

#endif
