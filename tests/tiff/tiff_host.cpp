#include "tiff_host.h"

#include <cstring>

#include <gtest/gtest.h>

#include "loaded_library.h"
#include "load_request.h"
#include "module/bitmap_rows.h"
#include "module/kernel.h"
#include "picture_rgb.h"

namespace tifftest {

namespace {

struct SinkState {
    Loaded *loaded;
    const LoadOptions *options;
};

int32_t VX_CALL sink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    SinkState *s = reinterpret_cast<SinkState *>(data);
    EXPECT_EQ(lineCount, 1);
    EXPECT_EQ(bitmap, &s->loaded->bitmap);
    size_t bytes = (size_t)bitmapRowBytes(bitmap->width, bitmap->bitsPerPixel);
    s->loaded->rows.emplace_back(row, row + bytes);
    if ((int32_t)s->loaded->rows.size() - 1 == s->options->stopAtRow)
        return s->options->stopWith;
    return 1;
}

// The filter describes pictures from the file alone; a call here would be
// a nested delegation in the module's hands.
thread_local int32_t t_getInfoCalls = 0;
int32_t VX_CALL refusingGetInfo(const char *, ImageInfo *) {
    ++t_getInfoCalls;
    return 0;
}

}  // namespace

Described identifyHandle(int32_t handle) {
    Described d;
    std::memset(&d.info, 0x5A, sizeof d.info);
    InfoRequest request = {};
    request.hostReserved = 0x1234;
    request.fileHandle = handle;
    request.info = &d.info;
    if (!vxtest::tiffFilter().info) {
        ADD_FAILURE() << "VXTIF62N.DLL or its fltInfo not found";
        return d;
    }
    d.result = vxtest::tiffFilter().info(&request);
    EXPECT_EQ(request.hostReserved, 0x1234u);
    EXPECT_EQ(request.info, &d.info);
    return d;
}

Described identify(const std::string &name) {
    int32_t h = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    EXPECT_GE(h, 0) << name;
    Described d = identifyHandle(h);
    krnClose(h);
    return d;
}

Loaded load(const std::string &name, const LoadOptions &options) {
    Loaded loaded;
    loaded.bitmap = options.start;
    SinkState state = {&loaded, &options};
    LoadRequest request = vxtest::loadRequest(
        name.c_str(), &loaded.bitmap, sink, reinterpret_cast<HostWord>(&state), refusingGetInfo, 7);
    int32_t before = t_getInfoCalls;
    if (!vxtest::tiffFilter().load) {
        ADD_FAILURE() << "VXTIF62N.DLL or its fltLoad not found";
        return loaded;
    }
    loaded.result = vxtest::tiffFilter().load(&request);
    loaded.getInfoCalls = t_getInfoCalls - before;
    return loaded;
}

Rgb toRgb(const Loaded &loaded) {
    Rgb out;
    out.width = loaded.bitmap.width;
    out.height = (int32_t)loaded.rows.size();
    out.channels = 3;
    out.samples = vxtest::rgbOf(loaded.bitmap, loaded.rows);
    return out;
}

}  // namespace tifftest
