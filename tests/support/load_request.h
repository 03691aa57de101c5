// The load request the tests' and fuzz targets' hosts hand fltLoad: every
// field zero but the ones a host fills in.
#pragma once

#include <cstdint>

#include "module/vxeps.h"

namespace vxtest {

inline LoadRequest loadRequest(const char *fileName, Bitmap *bitmap, RowSinkFn rowSink,
                               HostWord rowSinkData, GetInfoFn getInfo, uint32_t readBufferSize) {
    LoadRequest request = {};
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.rowSink = rowSink;
    request.rowSinkData = rowSinkData;
    request.getInfo = getInfo;
    request.readBufferSize = readBufferSize;
    return request;
}

}  // namespace vxtest
