// Hexadecimal sample text to bytes.
//
// The text's own rules, as PostScript's readhexstring reads it: "0" to "9",
// "A" to "F" and "a" to "f" are digits with their usual values, and every
// other byte is skipped wherever it stands, also between the two digits of a
// byte. The first digit of a pair gives the byte's high half, the second its
// low half.
#pragma once

#include <stdint.h>

// Where decoding stands: the text still to read and the bytes still to fill.
struct HexCursor {
    const uint8_t *text;  // next byte of sample text
    const uint8_t *end;   // one past the last byte of text at hand
    uint8_t *out;         // next byte to fill
    uint8_t *outEnd;      // one past the last byte to fill
    int32_t pendingHigh;  // -1, or the high half of a byte whose second
                          // digit has not come yet (already shifted)
};

// Each decodes until out reaches outEnd or text reaches end, whichever comes
// first, and leaves the cursor there. out reaching outEnd means the last
// digit needed was consumed and nothing after it. No byte at or past outEnd
// is written.
void decodeHexScalar(HexCursor *cursor);  // plain code, for every CPU
// Each vector path runs only where its instruction set's question in
// cpu_features.h says so (the encoders ask the same ones). Without an x86
// target each is the scalar decoder. The vector paths are there for speed:
// the load's figures against memcpy are in bench/RESULTS.md ("fltLoad
// against memcpy"), each variant's own in bench/history.md (2026-12-25,
// "Load against memcpy, and each decoder and encoder").
// The SSE2 path: where cpuHasSse2().
void decodeHexSse2(HexCursor *cursor);
// The SSSE3 path, faster where skipped bytes come thick: where cpuHasSsse3().
void decodeHexSsse3(HexCursor *cursor);
// The AVX2 path, with the writer's own lines taken whole: where cpuHasAvx2()
// (the CPU has it and the system saves its registers).
void decodeHexAvx2(HexCursor *cursor);
// The AVX-512 path (VBMI2 compress), as fast where skipped bytes stand
// anywhere: where cpuHasAvx512().
void decodeHexAvx512(HexCursor *cursor);

// The fastest of them this CPU has, looked up once for a whole file.
typedef void (*HexDecoder)(HexCursor *cursor);
HexDecoder pickHexDecoder();
