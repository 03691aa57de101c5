// Decoding the EPS binary header, field by field.
#include "preview/binary_header.h"

static uint32_t readLe32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

static uint16_t readLe16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

void decodeBinaryHeader(const uint8_t bytes[EPS_BINARY_HEADER_SIZE], EpsBinaryHeader *header) {
    header->marker = readLe32(bytes + 0);
    header->postScriptOffset = readLe32(bytes + 4);
    header->postScriptLength = readLe32(bytes + 8);
    header->metafileOffset = readLe32(bytes + 12);
    header->metafileLength = readLe32(bytes + 16);
    header->tiffOffset = readLe32(bytes + 20);
    header->tiffLength = readLe32(bytes + 24);
    header->checksum = readLe16(bytes + 28);
}

bool hasBinaryMarker(const uint8_t bytes[EPS_BINARY_HEADER_SIZE]) {
    return readLe32(bytes) == EPS_BINARY_MARKER;
}
