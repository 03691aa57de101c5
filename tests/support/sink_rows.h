// What the hosts of the tests and fuzz targets do with the rows their
// rowSink is handed: keep a copy, and where a rowSink also appends each row
// to a file of its own through the kernel, check that file afterwards.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "kernel_control.h"
#include "module/bitmap_rows.h"
#include "module/vxeps.h"

namespace vxtest {

// An unnamed namespace, so that each program keeps its own copy, compiled
// with the code that calls it (a fuzz target's own with its coverage
// counters, as when the target wrote it out).
namespace {

// Copies the row a rowSink is handed: as many bytes as the bitmap's width
// and depth take. Gives the copy.
inline const std::vector<uint8_t> &keepRow(std::vector<std::vector<uint8_t>> *rows,
                                           const Bitmap *bitmap, const uint8_t *row) {
    const size_t bytes = static_cast<size_t>(bitmapRowBytes(bitmap->width, bitmap->bitsPerPixel));
    rows->emplace_back(row, row + bytes);
    return rows->back();
}

// True when the memory file holds the rows one after the other, and is
// there only when there were rows: the rowSink made it at the first.
inline bool memFileHoldsRows(const char *name, const std::vector<std::vector<uint8_t>> &rows) {
    std::string expected;
    for (const std::vector<uint8_t> &r : rows)
        expected.append(r.begin(), r.end());
    const void *data = nullptr;
    uint32_t size = 0;
    const bool there = kctlMemFileGet(name, &data, &size) == 1;
    return there == !rows.empty() &&
           (!there || std::string(static_cast<const char *>(data), size) == expected);
}

}  // namespace
}  // namespace vxtest
