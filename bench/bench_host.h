// The host side of the in-process benchmarks: the routines a host hands to
// fltLoad and fltSave, and one call of each entry point over the stand-in
// kernel's files.
#pragma once

#include <stdint.h>

#include "bench/pictures.h"
#include "module/vxeps.h"

// What rowSink saw. With `expect` set, every row is compared with the
// pattern; otherwise rows are only counted and touched.
struct RowTally {
    const PicturePattern *expect = nullptr;
    int32_t rowBytes = 0;
    int32_t rows = 0;
    int32_t mismatches = 0;
    uint32_t touch = 0;
};

// Where fltSave's conversion takes its rows from.
struct RowSource {
    const PicturePattern *pattern = nullptr;
    Bitmap converted{};
    uint8_t *rowBuffer = nullptr;  // width bytes, owned by the source
};

// fltLoad of fileName into a fresh 8-bit bitmap; rows go to tally. The
// host's getInfo gives the format alone (format 16), or with `describe`
// what that fltInfo says of the file, as a host would ask.
int32_t loadOnce(const char *fileName, uint32_t chunkBytes, RowTally *tally);
int32_t loadWith(FltLoadFn load, FltInfoFn describe, const char *fileName, uint32_t chunkBytes,
                 RowTally *tally);

// fltSave of a width x height picture of the pattern to fileName.
int32_t saveOnce(const char *fileName, const PicturePattern &pattern, int32_t width,
                 int32_t height);
int32_t saveWith(FltSaveFn save, const char *fileName, const PicturePattern &pattern,
                 int32_t width, int32_t height);

// fltInfo on an open kernel handle.
int32_t infoOnce(int32_t handle, ImageInfo *info);
