// Loading the built module and driving its entry points.
#include "module_under_test.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "module/kernel.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace frametest {

#ifdef _WIN32
// Loads a built module, finds its two entry points and runs a file through them, with one set of
// loading functions for Windows and one for dlopen platforms. identifyAndLoad calls fltInfo, then
// fltLoad, which calls back into getInfo for the format and rowSink for the pixels; the rows
// gather in a Picture. rgbOf turns that Picture into plain RGB triples, the same layout readPpm
// gives for a reference image. A module opened here has to be closed with closeModule, which also
// clears the struct, so closing twice does nothing.
std::string openModule(const std::string &path, LoadedModule *module) {
    *module = LoadedModule();
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library)
        return "LoadLibraryA failed, error " + std::to_string(GetLastError());
    module->library = library;
    module->info = reinterpret_cast<FltInfoFn>(
        reinterpret_cast<void *>(GetProcAddress(library, MAKEINTRESOURCEA(100))));
    module->load = reinterpret_cast<FltLoadFn>(
        reinterpret_cast<void *>(GetProcAddress(library, MAKEINTRESOURCEA(101))));
    if (!module->info || !module->load) {
        // The library is already stored in the struct, so closeModule frees it and clears the
        // entry that was found.
        closeModule(module);
        return "no entry point 100 or 101";
    }
    return "";
}

void closeModule(LoadedModule *module) {
    if (module->library)
        FreeLibrary(static_cast<HMODULE>(module->library));
    *module = LoadedModule();
}

// GetModuleHandleA adds no reference, so there is nothing to give back, unlike in the dlopen
// variant.
bool isLoaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

bool makeDirectory(const std::string &path) { return _mkdir(path.c_str()) == 0 || errno == EEXIST; }
#else
std::string openModule(const std::string &path, LoadedModule *module) {
    *module = LoadedModule();
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so modules that export the
    // same names do not get mixed up.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::string("dlopen: ") + dlerror();
    DllMainFn dllMain = reinterpret_cast<DllMainFn>(dlsym(library, "DllMain"));
    module->info = reinterpret_cast<FltInfoFn>(dlsym(library, "fltInfo"));
    module->load = reinterpret_cast<FltLoadFn>(dlsym(library, "fltLoad"));
    if (!dllMain || !module->info || !module->load) {
        dlclose(library);
        *module = LoadedModule();
        return "no DllMain, fltInfo or fltLoad";
    }
    // dlopen does not call DllMain, so the attach is sent by hand. The library is stored only
    // after it succeeds, and closeModule therefore never sends a detach to a module that refused
    // its attach.
    if (dllMain(library, DLL_REASON_PROCESS_ATTACH, nullptr) != 1) {
        dlclose(library);
        *module = LoadedModule();
        return "the process attach failed";
    }
    module->library = library;
    return "";
}

void closeModule(LoadedModule *module) {
    if (module->library) {
        DllMainFn dllMain = reinterpret_cast<DllMainFn>(dlsym(module->library, "DllMain"));
        // The detach has to run while the code is still mapped, so it comes before dlclose.
        dllMain(module->library, DLL_REASON_PROCESS_DETACH, nullptr);
        dlclose(module->library);
    }
    *module = LoadedModule();
}

bool isLoaded(const std::string &path) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    // RTLD_NOLOAD loads nothing, but on a hit it adds a reference, which must be dropped or the
    // module would stay loaded.
    dlclose(library);
    return true;
}

bool makeDirectory(const std::string &path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }
#endif

std::string buildPath(const std::string &name) { return std::string(VX_BUILD_DIR) + "/" + name; }

bool copyFile(const std::string &from, const std::string &to) {
    FILE *in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE *out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, n, out) == n;
    std::fclose(in);
    // fclose stands first in the condition so that the file is closed even after a failed write;
    // an error while flushing makes the copy fail too.
    if (out)
        ok = std::fclose(out) == 0 && ok;
    return ok;
}

namespace {

// getInfo has no parameter for caller data, so the fltInfo to use reaches it through this
// variable. Being per thread, it works only if fltLoad calls back on the thread that called
// identifyAndLoad.
thread_local FltInfoFn t_describe = nullptr;

int32_t describe(FltInfoFn info, const char *fileName, ImageInfo *out) {
    int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    InfoRequest request = {0, handle, out};
    int32_t result = info(&request);
    krnClose(handle);
    return result;
}

int32_t VX_CALL getInfo(const char *fileName, ImageInfo *out) {
    return describe(t_describe, fileName, out);
}

int32_t VX_CALL rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    Picture *picture = reinterpret_cast<Picture *>(data);
    // Accepts one row at a time, and only for the bitmap inside the Picture that data points to;
    // anything else gets a negative result.
    if (lineCount != 1 || bitmap != &picture->bitmap)
        return -1000;
    // Bits are rounded up to whole bytes: 21 pixels of 1 bit give (21 + 7) / 8 = 3. Padding after
    // that is not kept.
    size_t bytes = (static_cast<size_t>(bitmap->width) * bitmap->bitsPerPixel + 7) / 8;
    picture->rows.emplace_back(row, row + bytes);
    return 1;
}

}  // namespace

Picture identifyAndLoad(FltInfoFn info, FltLoadFn load, const std::string &fileName) {
    Picture picture;
    picture.infoResult = describe(info, fileName.c_str(), &picture.info);
    // Must be set before load runs, as getInfo reads it during that call. The load is tried even
    // when fltInfo failed, so both results can be checked.
    t_describe = info;
    LoadRequest request = {};
    request.fileName = fileName.c_str();
    request.bitmap = &picture.bitmap;
    request.rowSink = rowSink;
    request.rowSinkData = reinterpret_cast<HostWord>(&picture);
    request.getInfo = getInfo;
    request.readBufferSize = 4096;
    picture.loadResult = load(&request);
    return picture;
}

std::vector<uint8_t> rgbOf(const Picture &picture) {
    std::vector<uint8_t> out;
    const Bitmap &b = picture.bitmap;
    for (const std::vector<uint8_t> &row : picture.rows) {
        for (int32_t x = 0; x < b.width; x++) {
            if (b.bitsPerPixel == 24) {
                out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
                continue;
            }
            // Pixels are packed from the high bits down. At 4 bits a byte 0x5A gives 5 and then
            // 10; at 1 bit pixel 10 is bit 5 of byte 1. A depth other than 24, 8 or 4 is read as 1
            // bit.
            int32_t index;
            if (b.bitsPerPixel == 8)
                index = row[x];
            else if (b.bitsPerPixel == 4)
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            const RgbQuad &q = b.palette[index];
            out.push_back(q.rgbRed);
            out.push_back(q.rgbGreen);
            out.push_back(q.rgbBlue);
        }
    }
    return out;
}

bool readPpm(const std::string &path, int32_t *width, int32_t *height, std::vector<uint8_t> *rgb) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int maxval = 0;
    // fgetc takes the single whitespace byte after maxval, so that fread starts on the first
    // pixel.
    bool ok = std::fscanf(f, "P6 %d %d %d", width, height, &maxval) == 3 && maxval == 255 &&
              std::fgetc(f) != EOF && *width > 0 && *height > 0;
    if (ok) {
        rgb->resize(static_cast<size_t>(*width) * *height * 3);
        // A file with fewer than width * height * 3 bytes of pixels is refused.
        ok = std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace frametest
