// The host routines of fltLoad: getInfo describes the file through the
// module's own fltInfo, rowSink keeps every row it is handed.
#pragma once

#include <stdint.h>

#include <vector>

#include "module/vxeps.h"

struct RowCollector {
    bool started = false;     // geometry taken from the bitmap at the first row
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    uint32_t rowBytes = 0;
    uint32_t rows = 0;        // rows received
    std::vector<uint8_t> bytes;
};

// The rows a load may hand over, in bytes, before rowSink refuses more.
constexpr uint64_t kMaxLoadedBytes = (uint64_t)1 << 30;

// Bytes of one row of `width` pixels at `bitsPerPixel`, or 0 when that is
// not a size the host can hold.
uint32_t rowBytesFor(int32_t width, int32_t bitsPerPixel);

// The fltInfo that describeFile asks; set before any load begins.
void setDescribingEntry(FltInfoFn fltInfo);

int32_t VX_CALL describeFile(const char *fileName, ImageInfo *info);
int32_t VX_CALL collectRow(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                           HostWord rowSinkData);
