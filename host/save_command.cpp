// epsfilter save: a netpbm picture becomes the host bitmap, and fltSave
// writes it through the host's grey conversion, which reads the picture's
// rows from its file as they are asked for.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <sys/stat.h>

#include <vector>

#include "host/commands.h"
#include "host/grey_conversion.h"
#include "host/netpbm_read.h"
#include "host/result_names.h"
#include "kernel_control.h"

namespace {

// A file that fltSave left behind when the picture's rows turned out to be
// damaged part way: only a plain file is taken away, never a device.
void removePartialOutput(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove(path.c_str());
}

}  // namespace

int runSave(const LoadedModule &module, const std::string &in, const std::string &out, bool bottomUp) {
    FILE *input = fopen(in.c_str(), "rb");
    if (!input) {
        reportFailure(in, std::string("cannot open: ") + strerror(errno));
        return EXIT_FAILED;
    }
    // Rows are read as the writer asks for them, so a picture of any height
    // is held one row at a time; a big buffer keeps the reads few.
    std::vector<char> inputBuffer((size_t)1 << 18);
    setvbuf(input, inputBuffer.data(), _IOFBF, inputBuffer.size());
    PictureSource source;
    std::string error = source.rows.open(input);
    if (!error.empty()) {
        fclose(input);
        reportFailure(in, error);
        return EXIT_FAILED;
    }

    Bitmap bitmap;
    bindBitmap(bitmap, source, bottomUp ? 2 : 0);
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
    fclose(input);
    if (!source.error.empty()) {
        removePartialOutput(out);
        reportFailure(in, source.error);
        return EXIT_FAILED;
    }
    if (rc < 1) {
        reportFailure(out, describeResult(rc));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
