#include "tiff_host.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include "module/kernel.h"

namespace tifftest {

namespace {

Filter lookUpFilter() {
    Filter f;
#ifdef _WIN32
    // The program's own folder comes first in the search: the build root.
    HMODULE lib = LoadLibraryA("VXTIF62N.DLL");
    if (!lib) return f;
    f.info = reinterpret_cast<FltInfoFn>(reinterpret_cast<void *>(GetProcAddress(lib, "fltInfo")));
    f.load = reinterpret_cast<FltLoadFn>(reinterpret_cast<void *>(GetProcAddress(lib, "fltLoad")));
#else
    void *lib = dlopen(VX_BUILD_DIR "/VXTIF62N.DLL", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return f;
    f.info = reinterpret_cast<FltInfoFn>(dlsym(lib, "fltInfo"));
    f.load = reinterpret_cast<FltLoadFn>(dlsym(lib, "fltLoad"));
#endif
    return f;
}

}  // namespace

// Made once, by whichever thread asks first; the others wait for it.
const Filter &filter() {
    static const Filter f = lookUpFilter();
    return f;
}

namespace {

bool ppmNumber(const std::string &s, size_t *at, int32_t *out) {
    while (*at < s.size()) {
        char c = s[*at];
        if (c == '#') {
            while (*at < s.size() && s[*at] != '\n') ++*at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++*at;
        } else {
            break;
        }
    }
    int64_t v = 0;
    size_t start = *at;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9' && v < 100000000)
        v = v * 10 + (s[(*at)++] - '0');
    *out = (int32_t)v;
    return *at > start;
}

struct SinkState {
    Loaded *loaded;
    const LoadOptions *options;
};

int32_t VX_CALL sink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    SinkState *s = reinterpret_cast<SinkState *>(data);
    EXPECT_EQ(lineCount, 1);
    EXPECT_EQ(bitmap, &s->loaded->bitmap);
    size_t bytes = ((size_t)bitmap->width * (size_t)bitmap->bitsPerPixel + 7) / 8;
    s->loaded->rows.emplace_back(row, row + bytes);
    if ((int32_t)s->loaded->rows.size() - 1 == s->options->stopAtRow) return s->options->stopWith;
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

bool readPpm(const std::string &path, Rgb *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    if (s.size() < 2 || s[0] != 'P' || s[1] != '6') return false;
    size_t at = 2;
    int32_t maxval;
    if (!ppmNumber(s, &at, &out->width) || !ppmNumber(s, &at, &out->height) ||
        !ppmNumber(s, &at, &maxval) || maxval != 255)
        return false;
    ++at;  // the single blank after maxval
    size_t bytes = (size_t)out->width * out->height * 3;
    if (s.size() - at < bytes) return false;
    out->pixels.assign(s.begin() + at, s.begin() + at + bytes);
    return true;
}

Described identifyHandle(int32_t handle) {
    Described d;
    std::memset(&d.info, 0x5A, sizeof d.info);
    InfoRequest request = {};
    request.hostReserved = 0x1234;
    request.fileHandle = handle;
    request.info = &d.info;
    if (!filter().info) {
        ADD_FAILURE() << "VXTIF62N.DLL or its fltInfo not found";
        return d;
    }
    d.result = filter().info(&request);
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
    LoadRequest request = {};
    request.fileName = name.c_str();
    request.bitmap = &loaded.bitmap;
    request.rowSink = sink;
    request.rowSinkData = reinterpret_cast<HostWord>(&state);
    request.getInfo = refusingGetInfo;
    request.readBufferSize = 7;
    int32_t before = t_getInfoCalls;
    if (!filter().load) {
        ADD_FAILURE() << "VXTIF62N.DLL or its fltLoad not found";
        return loaded;
    }
    loaded.result = filter().load(&request);
    loaded.getInfoCalls = t_getInfoCalls - before;
    return loaded;
}

Rgb toRgb(const Loaded &loaded) {
    Rgb out;
    const Bitmap &b = loaded.bitmap;
    out.width = b.width;
    out.height = (int32_t)loaded.rows.size();
    for (const std::vector<uint8_t> &row : loaded.rows) {
        for (int32_t x = 0; x < b.width; x++) {
            if (b.bitsPerPixel == 24) {
                out.pixels.insert(out.pixels.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                continue;
            }
            int32_t index;
            if (b.bitsPerPixel == 8)
                index = row[x];
            else if (b.bitsPerPixel == 4)
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            const RgbQuad &q = b.palette[index];
            out.pixels.push_back(q.rgbRed);
            out.pixels.push_back(q.rgbGreen);
            out.pixels.push_back(q.rgbBlue);
        }
    }
    return out;
}

}  // namespace tifftest
