// Builds small TIFF files byte by byte, in either byte order, with any
// field a test wants to get wrong. The strip fields are made from the strip
// payloads unless a test gives its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tifftest {

enum { T_BYTE = 1, T_ASCII = 2, T_SHORT = 3, T_LONG = 4, T_RATIONAL = 5 };

struct TiffTag {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    int64_t count = -1;  // the count written; -1: values.size()
};

struct TiffMaker {
    bool bigEndian = false;
    std::string header;  // when set, replaces the 8 header bytes
    std::vector<std::string> strips;
    std::vector<TiffTag> tags;  // written in this order
    uint16_t stripType = T_LONG;
    bool writeByteCounts = true;
    int64_t entryCount = -1;  // -1: the number of entries written
    int64_t ifdOffset = -1;   // -1: where the directory lands

    void set(uint16_t tag, uint16_t type, std::vector<uint32_t> values);
    void remove(uint16_t tag);
    std::string bytes() const;
};

// A grey picture 5 wide and 3 high, 8 bits, uncompressed, two rows to a
// strip; its samples are gray5x3().
TiffMaker gray5x3Maker();
std::vector<std::vector<uint8_t>> gray5x3();

}  // namespace tifftest
