// epsfilter load: fltLoad hands the rows to the host, which writes each to
// the netpbm output as it arrives; the output takes its name only when
// every row has come.
#include <string.h>

#include "host/commands.h"
#include "host/identify_file.h"
#include "host/loadable_depths.h"
#include "host/output_file.h"
#include "host/result_names.h"
#include "host/row_collector.h"
#include "host/standard_streams.h"
#include "host/tiff_filter_check.h"
#include "host_services.h"
#include "raster/load_refusals.h"
#include "raster/row_layout.h"

namespace {

// What a failed fltLoad means, as far as the host can tell from what its
// own getInfo was told about the file.
std::string loadFailureWords(int32_t rc, const Description &described, int systemError) {
    const bool preview = described.rc == RC_OK && described.format == FORMAT_EPS_TIFF_PREVIEW;
    switch (rc) {
    case RC_OUT_OF_MEMORY:
        return "out of memory";
    case RC_OPEN_FAILED:
        return cannot("open", systemError);
    case RC_SHORT_READ:
        return preview ? "the file ends early" : "the samples end before the last row";
    case RC_BAD_FORMAT:
        if (described.rc == RC_NOT_RECOGNIZED)
            return "not an EPS file the module reads";
        if (described.rc != RC_OK)
            return "the module cannot describe the file (" + describeResult(described.rc) + ")";
        if (preview)
            return "the TIFF filter cannot load the preview";
        if (depthLayout(described.bitsPerPixel) && !rowBufferFits(described.width))
            return "the picture is too wide to load (" + std::to_string(described.width) +
                   " pixels)";
        // A depth the loader reads and a width that fits: what is left is
        // a colour picture whose samples are not 8 bits, described by its
        // bits per sample alone.
        if (depthLayout(described.bitsPerPixel))
            return "the module reads colour at 8 bits a sample only, not " +
                   std::to_string(described.bitsPerPixel) +
                   " (a colorimage of more than one component)";
        return "the module loads " + loadableDepthsInWords() + " bits per pixel, not " +
               std::to_string(described.bitsPerPixel);
    }
    return std::string();
}

// A chunk past this many bytes is named when memory runs out.
constexpr uint32_t kLargeChunk = (uint32_t)1 << 26;

// The loader reads its chunks from where the image data begins, so no
// chunk larger than the input is ever filled: a larger one is cut to the
// input's size, and a 32-bit process takes the largest chunk for a small
// file as the 64-bit one does.
uint32_t chunkFor(uint32_t chunk, uint64_t inputBytes) {
    if (inputBytes < 1)
        return 1;
    return inputBytes < chunk ? (uint32_t)inputBytes : chunk;
}

}  // namespace

int runLoad(const LoadedModule &module, const std::string &file, const std::string &out,
            uint32_t chunk, bool cmykAsRgb) {
    ModuleInput input;
    std::string error = input.open(file);
    if (error.empty() && !input.complete()) {
        // A stream that is no EPS file is refused from its first bytes
        // rather than read to its end.
        ImageInfo info;
        const int32_t rc = identifyInput(module.fltInfo, input, info, error, false);
        if (error.empty() && rc == RC_NOT_RECOGNIZED && !input.complete()) {
            TiffFilterCheck(module).warnBefore(input.moduleName());
            reportFailure(file, explainResult(RC_BAD_FORMAT, "not an EPS file the module reads"));
            return EXIT_FAILED;
        }
        if (error.empty())
            error = input.readAll();
    }
    if (!error.empty()) {
        reportFailure(file, error);
        return EXIT_FAILED;
    }
    Bitmap bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    RowCollector rows;
    rows.outPath = out;
    rows.output.setCmykAsRgb(cmykAsRgb);
    setDescribingEntry(module.fltInfo);

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = input.moduleName();
    request.bitmap = &bitmap;
    request.rowSink = collectRow;
    request.rowSinkData = reinterpret_cast<HostWord>(&rows);
    request.getInfo = describeFile;
    request.readBufferSize = chunkFor(chunk, input.size());

    khostTakeSystemError();
    int32_t rc = module.fltLoad(&request);
    const int systemError = khostTakeSystemError();
    if (!rows.outputError.empty()) {
        rows.output.abandon();
        if (isStandardStream(out))
            standardOutputFailed(rows.output.writeErrno());
        else
            reportFailure(out, rows.outputError);
        return EXIT_FAILED;
    }
    if (rc != RC_OK) {
        rows.output.abandon();
        if (latestDescription().rc == RC_NOT_RECOGNIZED)
            TiffFilterCheck(module).warnBefore(input.moduleName());
        std::string words = rows.refusal.empty()
                                ? loadFailureWords(rc, latestDescription(), systemError)
                                : rows.refusal;
        // A chunk the process cannot hold is the likeliest reason then.
        if (rc == RC_OUT_OF_MEMORY && request.readBufferSize >= kLargeChunk)
            words = "out of memory for a read chunk of " + std::to_string(request.readBufferSize) +
                    " bytes; try a smaller --chunk";
        reportFailure(file, explainResult(rc, words));
        return EXIT_FAILED;
    }
    if (!rows.started) {
        // No row came: the picture has no rows (or none of any width).
        rows.width = bitmap.width < 0 ? 0 : bitmap.width;
        rows.height = bitmap.height < 0 ? 0 : bitmap.height;
        rows.bitsPerPixel = bitmap.bitsPerPixel;
        rows.rowBytes = rowBytesFor(rows.width, rows.bitsPerPixel);
    }
    if ((int64_t)rows.rows != (int64_t)rows.height) {
        rows.output.abandon();
        reportFailure(file, "the module delivered " + std::to_string(rows.rows) + " of " +
                                std::to_string(rows.height) + " rows");
        return EXIT_FAILED;
    }
    if (!rows.started)
        error = rows.beginOutput(bitmap, (uint32_t)rows.width, 0, rows.bitsPerPixel);
    // Every byte is read: under Windows an output of the same name can take
    // its place only once no handle holds it.
    input.release();
    if (error.empty())
        error = rows.output.finish();
    if (!error.empty()) {
        rows.output.abandon();
        if (isStandardStream(out))
            standardOutputFailed(rows.output.writeErrno());
        else
            reportFailure(out, error);
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
