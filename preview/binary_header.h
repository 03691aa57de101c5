// The EPS binary header: the first 30 bytes of a file that carries preview
// sections, every number stored least significant byte first.
#pragma once

#include <stdint.h>

enum {
    EPS_BINARY_HEADER_SIZE = 30,
};
static const uint32_t EPS_BINARY_MARKER = 0xC6D3D0C5u;  // bytes C5 D0 D3 C6

struct EpsBinaryHeader {
    uint32_t marker;
    uint32_t postScriptOffset;
    uint32_t postScriptLength;
    uint32_t metafileOffset;
    uint32_t metafileLength;
    uint32_t tiffOffset;  // 0 when the file has no TIFF section
    uint32_t tiffLength;
    uint16_t checksum;
};

void decodeBinaryHeader(const uint8_t bytes[EPS_BINARY_HEADER_SIZE], EpsBinaryHeader *header);

// True when the first four bytes, least significant first, are
// EPS_BINARY_MARKER: the file begins with the binary header.
bool hasBinaryMarker(const uint8_t bytes[EPS_BINARY_HEADER_SIZE]);
