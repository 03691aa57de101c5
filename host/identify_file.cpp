/*
 * Runs fltInfo on a file opened by name and, for a stream, repeats that on larger parts until the
 * answer no longer depends on where the part ended.
 */
#include "host/identify_file.h"

#include <string.h>

#include "host/standard_streams.h"
#include "host_services.h"
#include "module/kernel.h"

int32_t identifyNamedFile(FltInfoFn fltInfo, const char *fileName, ImageInfo &info) {
    memset(&info, 0, sizeof info);
    int32_t handle = krnOpen(fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    InfoRequest request;
    memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.info = &info;
    int32_t rc = fltInfo(&request);
    krnClose(handle);
    return rc;
}

int32_t identifyInput(FltInfoFn fltInfo, ModuleInput &input, ImageInfo &info, std::string &error) {
    for (;;) {
        const int32_t endsBefore = khostMemoryEndsSeen();
        const int32_t rc = identifyNamedFile(fltInfo, input.moduleName(), info);
        // An unchanged count means fltInfo never met the end of the part, so further bytes would
        // not alter its answer.
        if (input.complete() || khostMemoryEndsSeen() == endsBefore)
            return rc;
        error = input.readMore();
        if (!error.empty())
            return RC_OPEN_FAILED;
    }
}
