// getInfo has no word for the host's own data, so the fltInfo it asks is
// kept here for the length of the program; the rows themselves go to the
// collector the request names, which writes them out at once.
#include "host/row_collector.h"

#include <string.h>

#include "host/identify_file.h"
#include "host/standard_streams.h"
#include "module/bitmap_rows.h"

namespace {

FltInfoFn g_describingEntry = nullptr;
Description g_latest;

}  // namespace

uint32_t rowBytesFor(int32_t width, int32_t bitsPerPixel) {
    if (width < 0 || bitsPerPixel < 1 || bitsPerPixel > 64)
        return 0;
    const int64_t bytes = bitmapRowBytes(width, bitsPerPixel);
    if (bytes == 0 || bytes > 0x7fffffff)
        return 0;
    return (uint32_t)bytes;
}

void setDescribingEntry(FltInfoFn fltInfo) { g_describingEntry = fltInfo; }

Description latestDescription() { return g_latest; }

int32_t VX_CALL describeFile(const char *fileName, ImageInfo *info) {
    if (!g_describingEntry || !fileName || !info)
        return RC_BAD_FORMAT;
    g_latest.rc = identifyNamedFile(g_describingEntry, fileName, *info);
    g_latest.format = info->format;
    g_latest.width = info->width;
    g_latest.bitsPerPixel = info->bitsPerPixel;
    return g_latest.rc;
}

std::string RowCollector::beginOutput(const Bitmap &bitmap, uint32_t w, uint32_t h, int32_t depth) {
    if (isStandardStream(outPath)) {
        useBinaryMode(stdout);
        return output.beginStream(stdout, bitmap, w, h, depth);
    }
    return output.begin(outPath, bitmap, w, h, depth);
}

int32_t VX_CALL collectRow(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                           HostWord rowSinkData) {
    RowCollector *c = reinterpret_cast<RowCollector *>(rowSinkData);
    if (!c || !bitmap || !row || lineCount < 1)
        return RC_BAD_FORMAT;
    if (!c->started) {
        c->width = bitmap->width;
        c->height = bitmap->height;
        c->bitsPerPixel = bitmap->bitsPerPixel;
        c->rowBytes = rowBytesFor(c->width, c->bitsPerPixel);
        if (c->rowBytes == 0 || c->height < 1) {
            c->refusal = "rows came for a bitmap of no size the host can hold";
            return RC_BAD_FORMAT;
        }
        c->started = true;
        // The geometry and the palette are known now: the header can go.
        c->outputError =
            c->beginOutput(*bitmap, (uint32_t)c->width, (uint32_t)c->height, c->bitsPerPixel);
        if (!c->outputError.empty())
            return RC_CREATE_FAILED;
    }
    if (!c->outputError.empty())
        return RC_SHORT_WRITE;
    // A bitmap that changes shape during the load, or more rows than it has,
    // means the rows can no longer be placed.
    if (bitmap->width != c->width || bitmap->height != c->height ||
        bitmap->bitsPerPixel != c->bitsPerPixel) {
        c->refusal = "the bitmap changed shape during the load";
        return RC_BAD_FORMAT;
    }
    if ((uint64_t)c->rows + (uint64_t)lineCount > (uint64_t)c->height) {
        c->refusal = "more rows came than the bitmap has";
        return RC_BAD_FORMAT;
    }
    for (int32_t i = 0; i < lineCount; ++i, row += c->rowBytes) {
        if (!c->output.put(c->rows, row)) {
            c->outputError = c->output.writeError();
            return RC_SHORT_WRITE;
        }
        ++c->rows;
    }
    return 1;
}
