#include "fuzz/tiff_mutator.h"

#include <string.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace fuzzrun {

namespace {

enum { HEADER_BYTES = 30, ENTRY_BYTES = 12 };

// A small generator of its own, so that a seed always gives the same change.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
};

uint32_t getLe32(const uint8_t *at) {
    return at[0] | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void putLe32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A field of `width` bytes (2 or 4) in the section's byte order.
struct Field {
    uint8_t *at;
    int width;
    bool bigEndian;
    uint32_t get() const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= static_cast<uint32_t>(at[bigEndian ? width - 1 - i : i]) << (8 * i);
        return v;
    }
    void put(uint32_t v) const {
        for (int i = 0; i < width; ++i)
            at[bigEndian ? width - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// A new value for a number: a step from the old one, a value at an edge, or
// one of the sizes the file itself holds.
uint32_t mutatedNumber(Random &random, uint32_t old, int width, const uint32_t *near,
                       int nearCount) {
    static const uint32_t edges[] = {0,          1,          2,          3,          4,
                                     7,          8,          16,         255,        256,
                                     0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF,
                                     0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x3FFFFFFF, 0x40000000};
    uint32_t v;
    switch (random.below(4)) {
    case 0: {
        int32_t step = static_cast<int32_t>(random.below(33)) - 16;
        v = old + static_cast<uint32_t>(step != 0 ? step : 1);
        break;
    }
    case 1:
        v = edges[random.below(sizeof edges / sizeof edges[0])];
        break;
    case 2:
        v = nearCount > 0 ? near[random.below(static_cast<uint32_t>(nearCount))] : old ^ 1;
        if (random.below(2))
            v += random.below(9) - 4;
        break;
    default:
        v = old ^ (1u << random.below(static_cast<uint32_t>(8 * width)));
        break;
    }
    return width == 2 ? (v & 0xFFFF) : v;
}

}  // namespace

size_t mutateTiffPreview(uint8_t *data, size_t size, size_t maxSize, unsigned seed, size_t prefix) {
    Random random{seed * 2654435761u + 1};
    uint8_t *file = data + prefix;
    const size_t fileSize = size > prefix ? size - prefix : 0;
    if (fileSize < HEADER_BYTES || memcmp(file, "\xC5\xD0\xD3\xC6", 4) != 0 || random.below(3) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);

    const uint32_t sectionOffset = getLe32(file + 20);
    const uint32_t sectionLength = getLe32(file + 24);
    // The numbers the file's structure is made of, for values near them.
    uint32_t near[8] = {static_cast<uint32_t>(fileSize),
                        sectionOffset,
                        sectionLength,
                        sectionOffset + sectionLength,
                        static_cast<uint32_t>(fileSize) - sectionOffset,
                        HEADER_BYTES,
                        0,
                        0};
    int nearCount = 6;

    const bool sectionThere =
        sectionOffset >= HEADER_BYTES && sectionOffset <= fileSize && fileSize - sectionOffset >= 8;
    uint8_t *tiff = sectionThere ? file + sectionOffset : nullptr;
    const size_t tiffSize = sectionThere ? fileSize - sectionOffset : 0;
    const bool bigEndian = tiff != nullptr && tiff[0] == 'M';
    uint32_t directory = 0;
    uint32_t entries = 0;
    if (tiff != nullptr) {
        directory = Field{tiff + 4, 4, bigEndian}.get();
        near[nearCount++] = directory;
        if (directory <= tiffSize && tiffSize - directory >= 2) {
            entries = Field{tiff + directory, 2, bigEndian}.get();
            const uint32_t room = static_cast<uint32_t>((tiffSize - directory - 2) / ENTRY_BYTES);
            if (entries > room)
                entries = room;
        }
    }

    const uint32_t choice = random.below(tiff == nullptr ? 2 : entries > 0 ? 8 : 5);
    if (choice < 2) {
        // A header field: mostly the TIFF section's place and length.
        static const int offsets[] = {20, 24, 20, 24, 4, 8, 12, 16};
        const int at = offsets[random.below(choice == 0 ? 2 : 8)];
        putLe32(file + at, mutatedNumber(random, getLe32(file + at), 4, near, nearCount));
    } else if (choice == 2) {
        Field place{tiff + 4, 4, bigEndian};
        place.put(mutatedNumber(random, place.get(), 4, near, nearCount));
    } else if (choice == 3) {
        // The other byte order, or the magic number beside it.
        if (random.below(2)) {
            const uint8_t mark = bigEndian ? 'I' : 'M';
            tiff[0] = tiff[1] = mark;
        } else {
            Field magic{tiff + 2, 2, bigEndian};
            magic.put(random.below(2) ? 42
                                      : mutatedNumber(random, magic.get(), 2, near, nearCount));
        }
    } else if (choice == 4) {
        if (directory <= tiffSize && tiffSize - directory >= 2) {
            Field count{tiff + directory, 2, bigEndian};
            count.put(mutatedNumber(random, count.get(), 2, near, nearCount));
        } else {
            return LLVMFuzzerMutate(data, size, maxSize);
        }
    } else {
        // One field of one directory entry: tag, type, count or value.
        uint8_t *entry = tiff + directory + 2 + ENTRY_BYTES * random.below(entries);
        const Field type{entry + 2, 2, bigEndian};
        const Field count{entry + 4, 4, bigEndian};
        switch (random.below(5)) {
        case 0: {
            static const uint16_t tags[] = {256, 257, 258, 259, 262, 273, 277, 278,
                                            279, 284, 320, 322, 323, 324, 325};
            Field tag{entry, 2, bigEndian};
            tag.put(random.below(2) ? tags[random.below(sizeof tags / sizeof tags[0])]
                                    : mutatedNumber(random, tag.get(), 2, near, nearCount));
            break;
        }
        case 1:
            type.put(random.below(2) ? 1 + random.below(12)
                                     : mutatedNumber(random, type.get(), 2, near, nearCount));
            break;
        case 2:
            count.put(mutatedNumber(random, count.get(), 4, near, nearCount));
            break;
        default: {
            // A short held in place sits in the value's first two bytes.
            const bool shortInPlace = type.get() == 3 && count.get() <= 2;
            Field value{entry + 8, shortInPlace ? 2 : 4, bigEndian};
            value.put(mutatedNumber(random, value.get(), value.width, near, nearCount));
            break;
        }
        }
    }
    return size;
}

}  // namespace fuzzrun
