// A small host for the stand-in TIFF filter: loads VXTIF62N.DLL as the
// module does (by name, from the build folder; tests/support's tiffFilter),
// calls its entry points on kernel files and keeps what they deliver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/vxeps.h"
#include "netpbm.h"

namespace tifftest {

// A picture as 8-bit red, green, blue triples, top row first; the
// fixtures' references are binary PPMs of maxval 255 (vxtest::readPpm).
typedef vxtest::Netpbm Rgb;
using vxtest::readPpm;

struct Described {
    int32_t result = -100;
    ImageInfo info;
};
// fltInfo on a handle the caller opened (and closes).
Described identifyHandle(int32_t handle);
// Opens the file with krnOpen, runs fltInfo, closes it.
Described identify(const std::string &name);

struct Loaded {
    int32_t result = -100;
    Bitmap bitmap;
    std::vector<std::vector<uint8_t>> rows;  // each as rowSink saw it
    int32_t getInfoCalls = 0;
};
struct LoadOptions {
    int32_t stopAtRow = -1;  // rowSink answers stopWith for this row
    int32_t stopWith = 0;
    Bitmap start;  // the bitmap as the host hands it over
    LoadOptions() : start() {}
};
Loaded load(const std::string &name, const LoadOptions &options = LoadOptions());

// The delivered rows seen through the bitmap's palette (1, 4 and 8 bits)
// or as they are (24 bits).
Rgb toRgb(const Loaded &loaded);

}  // namespace tifftest
