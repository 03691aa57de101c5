// The AVX2 encoder: 32 bytes to 64 digits a step, the digits looked up in a
// byte table. A count that is no multiple of 32 ends with a step that
// overlaps the one before, which writes the same digits again; fewer than
// 32 bytes go through the SSE2 encoder.
#include "raster/hex/hex_encode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "raster/hex/target_attributes.h"

namespace {

VX_TARGET_AVX2 inline void encodeBlock(char *out, const uint8_t *bytes, __m256i digits) {
    const __m256i block = _mm256_loadu_si256((const __m256i *)bytes);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(block, 4), low));
    const __m256i second = _mm256_shuffle_epi8(digits, _mm256_and_si256(block, low));
    // Within each 128-bit half: the first 8 bytes' digits, then the last 8's.
    const __m256i front = _mm256_unpacklo_epi8(high, second),
                  back = _mm256_unpackhi_epi8(high, second);
    _mm256_storeu_si256((__m256i *)out, _mm256_permute2x128_si256(front, back, 0x20));
    _mm256_storeu_si256((__m256i *)(out + 32), _mm256_permute2x128_si256(front, back, 0x31));
}

}  // namespace

VX_TARGET_AVX2 char *encodeHexAvx2(char *out, const uint8_t *bytes, uint32_t count) {
    if (count < 32)
        return encodeHexSse2(out, bytes, count);
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                            'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    uint32_t at = 0;
    for (; at + 32 <= count; at += 32)
        encodeBlock(out + 2 * at, bytes + at, digits);
    if (at < count)
        encodeBlock(out + 2 * (count - 32), bytes + count - 32, digits);
    return out + 2 * (uintptr_t)count;
}

#else

char *encodeHexAvx2(char *out, const uint8_t *bytes, uint32_t count) {
    return encodeHexScalar(out, bytes, count);
}

#endif
