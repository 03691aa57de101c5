#include "bench/bench_host.h"

#include <string.h>

#include <vector>

#include "module/kernel.h"

namespace {

// The description fltLoad asks for before it dispatches. A real host would
// run fltInfo here; the loader runs its own scan anyway, so the benchmark
// gives the format alone and keeps the figure to the load itself.
int32_t VX_CALL describeAsRaster(const char *, ImageInfo *info) {
    info->format = FORMAT_EPS_RASTER;
    return 1;
}

// The module's fltInfo a load's getInfo runs on this thread; null for the
// format alone.
thread_local FltInfoFn t_describe = nullptr;

int32_t VX_CALL describeWithModule(const char *fileName, ImageInfo *info) {
    const int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    InfoRequest request = {0, handle, info};
    const int32_t result = t_describe(&request);
    krnClose(handle);
    return result;
}

int32_t VX_CALL tallyRow(Bitmap *, const uint8_t *row, int32_t, HostWord data) {
    RowTally *tally = reinterpret_cast<RowTally *>(data);
    if (tally->expect) {
        if (memcmp(row, tally->expect->row(tally->rows), (size_t)tally->rowBytes) != 0)
            ++tally->mismatches;
    } else {
        tally->touch += row[0];
    }
    ++tally->rows;
    return 1;
}

int32_t VX_CALL beginFromPattern(Bitmap *bitmap, Bitmap **convertedBitmap, int32_t, uint32_t *,
                                 uint8_t **rowBuffer, int32_t, HostWord optionA, HostWord,
                                 HostWord *conversionHandle) {
    RowSource *source = reinterpret_cast<RowSource *>(optionA);
    source->converted.width = bitmap->width;
    source->converted.height = bitmap->height;
    source->converted.bitsPerPixel = 8;
    *convertedBitmap = &source->converted;
    *rowBuffer = source->rowBuffer;
    *conversionHandle = optionA;
    return 1;
}

int32_t VX_CALL endFromPattern(Bitmap *, Bitmap **, uint32_t *, uint8_t **, HostWord *) {
    return 1;
}

int32_t VX_CALL convertFromPattern(Bitmap *, Bitmap *converted, uint8_t *rowBuffer, int32_t row,
                                   int32_t, uint32_t, HostWord optionA, HostWord) {
    const RowSource *source = reinterpret_cast<const RowSource *>(optionA);
    memcpy(rowBuffer, source->pattern->row(row), (size_t)converted->width);
    return 1;
}

}  // namespace

int32_t loadOnce(const char *fileName, uint32_t chunkBytes, RowTally *tally) {
    return loadWith(fltLoad, nullptr, fileName, chunkBytes, tally);
}

int32_t loadWith(FltLoadFn load, FltInfoFn describe, const char *fileName, uint32_t chunkBytes,
                 RowTally *tally) {
    t_describe = describe;
    Bitmap bitmap{};
    bitmap.bitsPerPixel = 8;
    LoadRequest request{};
    request.fileName = fileName;
    request.bitmap = &bitmap;
    request.rowSink = tallyRow;
    request.rowSinkData = reinterpret_cast<HostWord>(tally);
    request.getInfo = describe ? describeWithModule : describeAsRaster;
    request.readBufferSize = chunkBytes;
    tally->rows = 0;
    return load(&request);
}

int32_t saveOnce(const char *fileName, const PicturePattern &pattern, int32_t width,
                 int32_t height) {
    return saveWith(fltSave, fileName, pattern, width, height);
}

int32_t saveWith(FltSaveFn save, const char *fileName, const PicturePattern &pattern,
                 int32_t width, int32_t height) {
    std::vector<uint8_t> rowBuffer((size_t)width + 1);
    RowSource source;
    source.pattern = &pattern;
    source.rowBuffer = rowBuffer.data();
    Bitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 8;
    SaveRequest request{};
    request.fileName = fileName;
    request.bitmap = &bitmap;
    request.bitsPerPixel = 8;
    request.conversionOptionA = reinterpret_cast<HostWord>(&source);
    request.beginConversion = beginFromPattern;
    request.endConversion = endFromPattern;
    request.convertRow = convertFromPattern;
    return save(&request);
}

int32_t infoOnce(int32_t handle, ImageInfo *info) {
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = info;
    return fltInfo(&request);
}
