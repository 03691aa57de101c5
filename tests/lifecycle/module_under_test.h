// The built module as a host meets it: loaded from a file (on Windows with
// LoadLibraryA and the entry points by number; elsewhere with dlopen and
// DllMain called as Windows would call it), and driven through fltInfo and
// fltLoad with a getInfo and a rowSink of the test's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/vxeps.h"

namespace frametest {

struct LoadedModule {
    void *library = nullptr;
    FltInfoFn info = nullptr;
    FltLoadFn load = nullptr;
};

// "" on success, else why not.
std::string openModule(const std::string &path, LoadedModule *module);
void closeModule(LoadedModule *module);
// Whether the module file at `path` is loaded in this process.
bool isLoaded(const std::string &path);

std::string buildPath(const std::string &name);  // a file of the build folder
bool copyFile(const std::string &from, const std::string &to);
bool makeDirectory(const std::string &path);

// What fltInfo and then fltLoad made of one file.
struct Picture {
    int32_t infoResult = -100;
    ImageInfo info = {};
    int32_t loadResult = -100;
    Bitmap bitmap = {};
    std::vector<std::vector<uint8_t>> rows;
};
// fltInfo on a kernel handle of the file's, then fltLoad whose getInfo
// answers with that same fltInfo, on the calling thread.
Picture identifyAndLoad(FltInfoFn info, FltLoadFn load, const std::string &fileName);

// The rows seen through the bitmap's palette (1, 4 and 8 bits) or as they
// are (24 bits): red, green, blue triples, top row first.
std::vector<uint8_t> rgbOf(const Picture &picture);
// A binary PPM of maxval 255.
bool readPpm(const std::string &path, int32_t *width, int32_t *height, std::vector<uint8_t> *rgb);

}  // namespace frametest
