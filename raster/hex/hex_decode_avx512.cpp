// The AVX-512 decoder: 64 bytes of text a step whatever they hold. The
// digits of a step are compressed to the front of a register (VBMI2), a
// digit left over from the step before is put in front of them (VBMI), and
// their pairs are stored as bytes of row; a digit left over at the end waits
// in the cursor for the next step. Skipped bytes cost nothing of their own,
// wherever they stand. The writer's own lines (120 digits, then CR LF) are
// taken whole, 122 bytes of text to 60 bytes of row, without the compress;
// a step whose last skipped byte stands in its second half ends behind it,
// so that after a line end the next step starts at a line's start.
//
// The step in which the row completes goes through the scalar decoder, so
// that the cursor stops right behind the row's last digit as the scalar
// decoder's does; so do the last bytes of a chunk, fewer than a step.
//
// Masks are tested in the mask registers and taken apart in 32-bit halves,
// and few constants stay in vector registers: the 32-bit DLL has no 64-bit
// general registers to move masks into, and eight vector registers only.
//
// Built with a target attribute; the decoder is chosen only where
// cpuHasAvx512() says so.
#include "raster/hex/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>
#include <string.h>

#include "raster/hex/hex_digit_tables.h"
#include "raster/hex/hex_vector_parts.h"
#include "raster/hex/target_attributes.h"

namespace {

enum {
    STEP_TEXT = 64,
    LINE_DIGITS = 120,  // the writer's line: 120 digits and CR LF
    LINE_TEXT = 122,
    LINE_OUT = 60,
    LINE_SPAN = 128,  // text looked at to tell such a line
};

// The value of each byte below 128 that is a digit, and -128 for every
// other one: one two-register byte look-up gives values and marks at once
// (a byte of 128 or more has its own top bit set).
struct alignas(64) DigitLookUp {
    int8_t value[128];
};

constexpr DigitLookUp makeDigitLookUp() {
    DigitLookUp t{};
    for (int b = 0; b < 128; ++b)
        t.value[b] = hexIsDigit(b) ? (int8_t)hexDigitValue(b) : (int8_t)-128;
    return t;
}

constexpr DigitLookUp kDigitLookUp = makeDigitLookUp();

// Byte indices: the low byte of each 16-bit lane of two registers, in
// order; and every byte one place up (byte 0 then takes a waiting digit).
struct alignas(64) ByteMoves {
    uint8_t lowBytes[64];
    uint8_t upByOne[64];
};

constexpr ByteMoves makeByteMoves() {
    ByteMoves t{};
    for (int i = 0; i < 64; ++i)
        t.lowBytes[i] = (uint8_t)(2 * i);
    for (int i = 1; i < 64; ++i)
        t.upByOne[i] = (uint8_t)(i - 1);
    return t;
}

constexpr ByteMoves kByteMoves = makeByteMoves();

struct Digits {
    __mmask64 skipped;  // one bit per byte that is no digit
    __m512i values;     // the digits' values; what other bytes hold is never used
};

VX_TARGET_AVX512 inline Digits digitsOf(__m512i text) {
    const __m512i values =
        _mm512_permutex2var_epi8(_mm512_load_si512((const void *)kDigitLookUp.value), text,
                                 _mm512_load_si512((const void *)(kDigitLookUp.value + 64)));
    return Digits{_mm512_movepi8_mask(_mm512_or_si512(values, text)), values};
}

// Digit values to bytes in 16-bit lanes: the even digit's value times 16
// plus the odd one's.
VX_TARGET_AVX512 inline __m512i pairWords(__m512i values) {
    return _mm512_maddubs_epi16(values, _mm512_set1_epi16(0x0110));
}

inline uint32_t highestBit(uint32_t bits) { return 31 - (uint32_t)__builtin_clz(bits); }

}  // namespace

// The cursor is held in locals, so that the stores of row bytes (which may
// alias anything) do not make the compiler reload it at every step.
VX_TARGET_AVX512 void decodeHexAvx512(HexCursor *c) {
    const __m512i lowBytes = _mm512_load_si512((const void *)kByteMoves.lowBytes);
    const __mmask64 lineDigits = _cvtu64_mask64((1ull << (LINE_DIGITS - STEP_TEXT)) - 1);
    const uint8_t *text = c->text;
    const uint8_t *const end = c->end;
    uint8_t *out = c->out;
    uint8_t *const outEnd = c->outEnd;
    int32_t pendingHigh = c->pendingHigh;

    while (out != outEnd && end - text >= STEP_TEXT) {
        const ptrdiff_t room = outEnd - out;
        const __m512i first = _mm512_loadu_si512((const void *)text);
        const Digits block = digitsOf(first);
        if (pendingHigh < 0 && end - text >= LINE_SPAN && room >= LINE_OUT) {
            const __m512i second = _mm512_loadu_si512((const void *)(text + STEP_TEXT));
            const Digits rest = digitsOf(second);
            uint16_t lineEnd;
            memcpy(&lineEnd, text + LINE_DIGITS, 2);
            if (_kortestz_mask64_u8(block.skipped, _kand_mask64(rest.skipped, lineDigits)) &&
                lineEnd == ('\n' << 8 | '\r')) {
                const __m512i bytes = _mm512_permutex2var_epi8(pairWords(block.values), lowBytes,
                                                               pairWords(rest.values));
                _mm512_mask_storeu_epi8(out, _cvtu64_mask64((1ull << LINE_OUT) - 1), bytes);
                // A line that completes the row leaves its line end unread,
                // as every decoder stops right behind the row's last digit.
                text += room == LINE_OUT ? LINE_DIGITS : LINE_TEXT;
                out += LINE_OUT;
                continue;
            }
        }

        const uint32_t skippedLow = _cvtmask32_u32((__mmask32)block.skipped);
        const uint32_t skippedHigh = _cvtmask32_u32((__mmask32)_kshiftri_mask64(block.skipped, 32));
        uint32_t span = STEP_TEXT;
        uint32_t takenLow = ~skippedLow, takenHigh = ~skippedHigh;
        if (skippedHigh != 0) {  // the step ends behind its last skipped byte
            const uint32_t last = highestBit(skippedHigh);
            span = 32 + last + 1;
            takenHigh = _bzhi_u32(takenHigh, last);
        }
        const bool waiting = pendingHigh >= 0;
        const uint32_t found =
            (uint32_t)(__builtin_popcount(takenLow) + __builtin_popcount(takenHigh));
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
        const __mmask64 taken =
            _mm512_kunpackd(_cvtu32_mask32(takenHigh), _cvtu32_mask32(takenLow));
        __m512i values = _mm512_maskz_compress_epi8(taken, block.values);
        if (waiting)  // every digit one place up, the waiting one in front
            values = _mm512_mask_permutexvar_epi8(
                _mm512_set1_epi8((char)(pendingHigh >> 4)), ~(__mmask64)1,
                _mm512_load_si512((const void *)kByteMoves.upByOne), values);
        // The zero-masked permute, all lanes kept: the plain one leaves GCC
        // 12 warning of an undefined register inside its own header.
        const __m512i bytes =
            _mm512_maskz_permutexvar_epi8(~(__mmask64)0, lowBytes, pairWords(values));
        _mm512_mask_storeu_epi8(out, _cvtu32_mask32(_bzhi_u32(~0u, digits / 2)), bytes);
        out += digits / 2;
        if (!(digits & 1)) {
            pendingHigh = -1;
        } else if (found != 0) {
            // The last digit of the step waits for its partner; a digit
            // that waited through a step without digits waits on.
            const uint32_t last = takenHigh ? 32 + highestBit(takenHigh) : highestBit(takenLow);
            pendingHigh = (int32_t)kHexDigitTables.high[text[last]];
        }
        text += span;
    }
    c->text = text;
    c->out = out;
    c->pendingHigh = pendingHigh;
    if (out != outEnd && text != end)
        decodeHexScalar(c);  // the chunk's last few bytes
}

#else

void decodeHexAvx512(HexCursor *c) { decodeHexScalar(c); }

#endif
