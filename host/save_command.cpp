// epsfilter save: a netpbm picture becomes the host bitmap, and fltSave
// writes it through the host's grey conversion.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "host/commands.h"
#include "host/grey_conversion.h"
#include "host/netpbm_read.h"
#include "host/result_names.h"
#include "kernel_control.h"

namespace {

std::string readPicture(const std::string &path, Picture &picture) {
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) return std::string("cannot open: ") + strerror(errno);
    std::string error = readNetpbm(in, picture);
    fclose(in);
    return error;
}

void storeBottomUp(Picture &picture) {
    size_t rowBytes = (size_t)picture.rowBytes();
    if (rowBytes == 0) return;
    for (uint32_t top = 0, bottom = picture.height; top + 1 < bottom; ++top, --bottom) {
        uint8_t *a = picture.samples.data() + (size_t)top * rowBytes;
        uint8_t *b = picture.samples.data() + (size_t)(bottom - 1) * rowBytes;
        std::swap_ranges(a, a + rowBytes, b);
    }
}

}  // namespace

int runSave(const LoadedModule &module, const std::string &in, const std::string &out, bool bottomUp) {
    Picture picture;
    std::string error = readPicture(in, picture);
    if (!error.empty()) {
        reportFailure(in, error);
        return EXIT_FAILED;
    }
    if (bottomUp) storeBottomUp(picture);

    Bitmap bitmap;
    bindBitmap(bitmap, picture, bottomUp ? 2 : 0);
    SaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = out.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = 8;
    request.beginConversion = beginGreyConversion;
    request.endConversion = endGreyConversion;
    request.convertRow = convertGreyRow;

    // The kernel buffers writes: one that fails only when the file is
    // closed is not seen by fltSave, and still means the file is incomplete.
    int32_t deferredBefore = kctlDeferredWriteFailures();
    int32_t rc = module.fltSave(&request);
    if (rc >= 1 && kctlDeferredWriteFailures() != deferredBefore) rc = RC_SHORT_WRITE;
    if (rc < 1) {
        reportFailure(out, describeResult(rc));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
