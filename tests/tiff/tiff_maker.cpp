#include "tiff_maker.h"

#include <algorithm>

namespace tifftest {

namespace {

struct Writer {
    bool big;
    std::string out;
    void u16(uint32_t v) {
        if (big) {
            out += (char)(v >> 8);
            out += (char)v;
        } else {
            out += (char)v;
            out += (char)(v >> 8);
        }
    }
    void u32(uint32_t v) {
        if (big) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
    void value(uint16_t type, uint32_t v) {
        switch (type) {
        case T_BYTE:
        case T_ASCII:
            out += (char)v;
            break;
        case T_SHORT:
            u16(v);
            break;
        case T_RATIONAL:
            u32(v);
            u32(1);
            break;
        default:
            u32(v);
            break;
        }
    }
};

uint32_t typeSize(uint16_t type) {
    switch (type) {
    case T_BYTE:
    case T_ASCII:
        return 1;
    case T_SHORT:
        return 2;
    case T_RATIONAL:
        return 8;
    default:
        return 4;
    }
}

}  // namespace

void TiffMaker::set(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    for (TiffTag &t : tags)
        if (t.tag == tag) {
            t.type = type;
            t.values = values;
            t.count = -1;
            return;
        }
    tags.push_back(TiffTag{tag, type, values});
}

void TiffMaker::remove(uint16_t tag) {
    tags.erase(
        std::remove_if(tags.begin(), tags.end(), [&](const TiffTag &t) { return t.tag == tag; }),
        tags.end());
}

std::string TiffMaker::bytes() const {
    Writer w{bigEndian, std::string()};
    w.out = std::string(8, '\0');
    std::vector<uint32_t> offsets, counts;
    for (const std::string &s : strips) {
        offsets.push_back((uint32_t)w.out.size());
        counts.push_back((uint32_t)s.size());
        w.out += s;
    }
    std::vector<TiffTag> all = tags;
    bool haveOffsets = false, haveCounts = false;
    for (const TiffTag &t : all) {
        haveOffsets |= t.tag == 273;
        haveCounts |= t.tag == 279;
    }
    if (!haveOffsets)
        all.push_back(TiffTag{273, stripType, offsets});
    if (!haveCounts && writeByteCounts)
        all.push_back(TiffTag{279, stripType, counts});
    std::stable_sort(all.begin(), all.end(),
                     [](const TiffTag &a, const TiffTag &b) { return a.tag < b.tag; });

    // Values that do not fit in an entry go before the directory.
    std::vector<uint32_t> valueAt(all.size(), 0);
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].values.size() * typeSize(all[i].type) <= 4)
            continue;
        if (w.out.size() % 2)
            w.out += '\0';
        valueAt[i] = (uint32_t)w.out.size();
        for (uint32_t v : all[i].values)
            w.value(all[i].type, v);
    }
    if (w.out.size() % 2)
        w.out += '\0';
    uint32_t ifd = (uint32_t)w.out.size();
    w.u16(entryCount >= 0 ? (uint32_t)entryCount : (uint32_t)all.size());
    for (size_t i = 0; i < all.size(); i++) {
        const TiffTag &t = all[i];
        w.u16(t.tag);
        w.u16(t.type);
        w.u32(t.count >= 0 ? (uint32_t)t.count : (uint32_t)t.values.size());
        if (t.values.size() * typeSize(t.type) <= 4) {
            size_t start = w.out.size();
            for (uint32_t v : t.values)
                w.value(t.type, v);
            while (w.out.size() < start + 4)
                w.out += '\0';
        } else {
            w.u32(valueAt[i]);
        }
    }
    w.u32(0);  // no further directory

    Writer h{bigEndian, std::string()};
    if (bigEndian)
        h.out = "MM";
    else
        h.out = "II";
    h.u16(42);
    h.u32(ifdOffset >= 0 ? (uint32_t)ifdOffset : ifd);
    std::string head = header.empty() ? h.out : header;
    w.out.replace(0, 8, head.substr(0, 8));
    return w.out;
}

std::vector<std::vector<uint8_t>> gray5x3() {
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(5));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            rows[y][x] = (uint8_t)(40 * y + 7 * x + 1);
    return rows;
}

TiffMaker gray5x3Maker() {
    TiffMaker m;
    std::vector<std::vector<uint8_t>> rows = gray5x3();
    m.strips.push_back(std::string(rows[0].begin(), rows[0].end()) +
                       std::string(rows[1].begin(), rows[1].end()));
    m.strips.push_back(std::string(rows[2].begin(), rows[2].end()));
    m.set(256, T_SHORT, {5});
    m.set(257, T_SHORT, {3});
    m.set(258, T_SHORT, {8});
    m.set(259, T_SHORT, {1});
    m.set(262, T_SHORT, {1});
    m.set(277, T_SHORT, {1});
    m.set(278, T_LONG, {2});
    return m;
}

}  // namespace tifftest
