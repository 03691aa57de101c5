#include "module_run.h"

#include "load_request.h"
#include "module/bitmap_rows.h"
#include "module/kernel.h"
#include "picture_rgb.h"
#include "test_host.h"

namespace vxtest {

// Here rather than in test_host.cpp, which calls the module's entry points
// by name: a program that loads the module links this file without them.
int32_t describeFileWith(FltInfoFn fltInfo, const char *fileName, ImageInfo *info) {
    int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    InfoRequest request = {0, handle, info};
    int32_t result = fltInfo(&request);
    krnClose(handle);
    return result;
}

namespace {

thread_local FltInfoFn t_describe = nullptr;

int32_t VX_CALL getInfo(const char *fileName, ImageInfo *out) {
    return describeFileWith(t_describe, fileName, out);
}

int32_t VX_CALL rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    Picture *picture = reinterpret_cast<Picture *>(data);
    if (lineCount != 1 || bitmap != &picture->bitmap)
        return -1000;
    const size_t bytes = static_cast<size_t>(bitmapRowBytes(bitmap->width, bitmap->bitsPerPixel));
    picture->rows.emplace_back(row, row + bytes);
    return 1;
}

}  // namespace

Picture identifyAndLoad(const LoadedModule &module, const std::string &fileName) {
    Picture picture;
    picture.infoResult = describeFileWith(module.fltInfo, fileName.c_str(), &picture.info);
    t_describe = module.fltInfo;
    LoadRequest request = loadRequest(fileName.c_str(), &picture.bitmap, rowSink,
                                      reinterpret_cast<HostWord>(&picture), getInfo, 4096);
    picture.loadResult = module.fltLoad(&request);
    return picture;
}

std::vector<uint8_t> rgbOf(const Picture &picture) { return rgbOf(picture.bitmap, picture.rows); }

}  // namespace vxtest
