// The SSE2 encoder: 16 bytes to 32 digits a step. A count that is no
// multiple of 16 ends with a step that overlaps the one before, which writes
// the same digits again; fewer than 16 bytes go through the scalar encoder.
#include "raster/hex/hex_encode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>

#include "raster/hex/target_attributes.h"

namespace {

// Half-byte values 0 to 15 to "0" to "9" and "A" to "F".
VX_TARGET_SSE2 inline __m128i digitsOf(__m128i halves) {
    const __m128i letter = _mm_cmpgt_epi8(halves, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(halves, _mm_set1_epi8('0')),
                        _mm_and_si128(letter, _mm_set1_epi8('A' - '0' - 10)));
}

VX_TARGET_SSE2 inline void encodeBlock(char *out, const uint8_t *bytes) {
    const __m128i block = _mm_loadu_si128((const __m128i *)bytes);
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i high = digitsOf(_mm_and_si128(_mm_srli_epi16(block, 4), low));
    const __m128i second = digitsOf(_mm_and_si128(block, low));
    _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi8(high, second));
    _mm_storeu_si128((__m128i *)(out + 16), _mm_unpackhi_epi8(high, second));
}

}  // namespace

VX_TARGET_SSE2 char *encodeHexSse2(char *out, const uint8_t *bytes, uint32_t count) {
    if (count < 16)
        return encodeHexScalar(out, bytes, count);
    uint32_t at = 0;
    for (; at + 16 <= count; at += 16)
        encodeBlock(out + 2 * at, bytes + at);
    if (at < count)
        encodeBlock(out + 2 * (count - 16), bytes + count - 16);
    return out + 2 * (uintptr_t)count;
}

#else

char *encodeHexSse2(char *out, const uint8_t *bytes, uint32_t count) {
    return encodeHexScalar(out, bytes, count);
}

#endif
