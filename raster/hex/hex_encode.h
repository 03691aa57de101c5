// Sample bytes as upper-case hexadecimal text, two digits a byte.
#pragma once

#include <stdint.h>

// Each writes 2 x count digits at out, high half of each byte first, and
// returns the position behind the last digit. Nothing is terminated.
char *encodeHexScalar(char *out, const uint8_t *bytes,
                      uint32_t count);  // plain code, for every CPU
// The vector paths are there for speed; their figures are in
// bench/history.md (2026-12-25, "Load against memcpy, and each decoder and
// encoder").
// The SSE2 path; call it only where cpuHasSse2() (cpu_features.h) says
// so. Without an x86 target it is the scalar encoder.
char *encodeHexSse2(char *out, const uint8_t *bytes, uint32_t count);
// The AVX2 path; only where cpuHasAvx2() says so.
char *encodeHexAvx2(char *out, const uint8_t *bytes, uint32_t count);

// The fastest of them this CPU has, looked up once for a whole file.
typedef char *(*HexEncoder)(char *out, const uint8_t *bytes, uint32_t count);
HexEncoder pickHexEncoder();
