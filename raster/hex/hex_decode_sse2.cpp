// The SSE2 decoder: the vector loop of hex_vector_parts.h, with the scalar
// decoder for stretches where skipped bytes come thick.
//
// Built with a target attribute, so the file compiles for any x86 target,
// the 32-bit one included; the decoder is chosen only when the CPU has SSE2.
#include "raster/hex/hex_decode.h"

#if defined(__i386__) || defined(__x86_64__)

#include "raster/hex/hex_vector_parts.h"

VX_TARGET_SSE2 VX_INLINE_ALL void decodeHexSse2(HexCursor *c) {
    hexvector::decodeLoop<hexvector::Sse2Step>(c, decodeHexScalar, [](HexCursor *cursor) {
        hexvector::scalarWindow(cursor, hexvector::SCALAR_WINDOW);
    });
}

#else

void decodeHexSse2(HexCursor *c) { decodeHexScalar(c); }

#endif
