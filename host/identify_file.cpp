#include "host/identify_file.h"

#include <string.h>

#include "host/standard_streams.h"
#include "host_services.h"
#include "module/kernel.h"
#include "preview/binary_header.h"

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

namespace {

// Whether fltInfo reads the input forward only: PostScript text is scanned
// statement by statement; a file with the binary header goes to the TIFF
// filter, which seeks in it.
bool readForward(const std::vector<uint8_t> &firstBytes) {
    return firstBytes.size() < EPS_BINARY_HEADER_SIZE || !hasBinaryMarker(firstBytes.data());
}

}  // namespace

int32_t identifyInput(FltInfoFn fltInfo, ModuleInput &input, ImageInfo &info, std::string &error,
                      bool readOnce) {
    for (;;) {
        const int32_t endsBefore = khostMemoryEndsSeen();
        const int32_t rc = identifyNamedFile(fltInfo, input.moduleName(), info);
        error = input.endServedStream();
        if (!error.empty())
            return RC_OPEN_FAILED;
        if (input.complete() || khostMemoryEndsSeen() == endsBefore)
            return rc;
        error =
            readOnce && readForward(input.firstBytes()) ? input.readMoreOnce() : input.readMore();
        if (!error.empty())
            return RC_OPEN_FAILED;
    }
}
