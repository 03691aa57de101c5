// The SSSE3 decoder: the vector loop of hex_vector_parts.h, and where skipped
// bytes come thick (bytes written with blanks between them, say) a
// compacting run. Each 16 bytes of text have their skipped bytes squeezed
// out by a byte shuffle, half a block at a time, and the digit values that
// remain are collected until 32 of them make 16 bytes of row. The run stops
// before it could complete the row, so the digit that completes it is always
// taken by the main loop and the cursor stops just behind it.
//
// Built with a target attribute; the decoder is chosen only when the CPU has
// SSSE3.
#include "raster/hex/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include <tmmintrin.h>

#include "raster/hex/hex_vector_parts.h"
#include "raster/hex/target_attributes.h"

namespace {

// For each set of kept bytes of 8 (one bit each), the shuffle that moves
// them to the front in order, and how many there are.
struct CompactTables {
    uint8_t shuffle[256][8];
    uint8_t count[256];
};

constexpr CompactTables makeCompactTables() {
    CompactTables t{};
    for (int kept = 0; kept < 256; ++kept) {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            if (kept & (1 << b))
                t.shuffle[kept][n++] = (uint8_t)b;
        t.count[kept] = (uint8_t)n;
        for (; n < 8; ++n)
            t.shuffle[kept][n] = 0x80;
    }
    return t;
}

constexpr CompactTables kCompact = makeCompactTables();

enum { STAGE_SIZE = 64 };  // under 32 collected, plus a block's 16, plus room for 8-byte stores

VX_TARGET_SSSE3 void compactRun(HexCursor *c) {
    alignas(16) uint8_t stage[STAGE_SIZE];
    ptrdiff_t staged = 0;
    if (c->pendingHigh >= 0) {
        stage[staged++] = (uint8_t)(c->pendingHigh >> 4);  // only its low half is used
        c->pendingHigh = -1;
    }
    while (c->end - c->text >= 16) {
        const __m128i text = _mm_loadu_si128((const __m128i *)c->text);
        const uint32_t skipped = hexvector::skippedBits(text);
        if (skipped == 0)
            break;  // a run of digits: the main loop does better
        const uint32_t kept = ~skipped & 0xFFFF;
        const ptrdiff_t keptLow = kCompact.count[kept & 0xFF], keptHigh = kCompact.count[kept >> 8];
        if (staged + keptLow + keptHigh >= 2 * (c->outEnd - c->out))
            break;  // the row's end is near

        const __m128i values = hexvector::digitValues(text);
        const __m128i low = _mm_shuffle_epi8(
            values, _mm_loadl_epi64((const __m128i *)kCompact.shuffle[kept & 0xFF]));
        const __m128i high =
            _mm_shuffle_epi8(_mm_srli_si128(values, 8),
                             _mm_loadl_epi64((const __m128i *)kCompact.shuffle[kept >> 8]));
        _mm_storel_epi64((__m128i *)(stage + staged), low);
        staged += keptLow;
        _mm_storel_epi64((__m128i *)(stage + staged), high);
        staged += keptHigh;
        c->text += 16;

        if (staged >= 32) {
            const __m128i first = _mm_load_si128((const __m128i *)stage);
            const __m128i second = _mm_load_si128((const __m128i *)(stage + 16));
            _mm_storeu_si128((__m128i *)c->out,
                             _mm_packus_epi16(hexvector::pairUp(first), hexvector::pairUp(second)));
            c->out += 16;
            _mm_store_si128((__m128i *)stage, _mm_load_si128((const __m128i *)(stage + 32)));
            staged -= 32;
        }
    }
    ptrdiff_t i = 0;
    for (; i + 1 < staged; i += 2)
        *c->out++ = (uint8_t)((stage[i] & 0x0F) << 4 | stage[i + 1]);
    if (i < staged)
        c->pendingHigh = (stage[i] & 0x0F) << 4;
}

}  // namespace

VX_TARGET_SSSE3 VX_INLINE_ALL void decodeHexSsse3(HexCursor *c) {
    hexvector::decodeLoop<hexvector::Sse2Step>(c, decodeHexScalar, compactRun);
}

#else

void decodeHexSsse3(HexCursor *c) { decodeHexScalar(c); }

#endif
