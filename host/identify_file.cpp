#include "host/identify_file.h"

#include <string.h>

#include "module/kernel.h"

int32_t identifyNamedFile(FltInfoFn fltInfo, const char *fileName, ImageInfo &info) {
    memset(&info, 0, sizeof info);
    int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0) return RC_OPEN_FAILED;
    InfoRequest request;
    memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.info = &info;
    int32_t rc = fltInfo(&request);
    krnClose(handle);
    return rc;
}
