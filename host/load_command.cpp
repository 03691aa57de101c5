// epsfilter load: fltLoad hands the rows to the host, which writes each to
// the netpbm output as it arrives; the output takes its name only when
// every row has come.
#include <string.h>

#include "host/commands.h"
#include "host/row_collector.h"
#include "host/result_names.h"

int runLoad(const LoadedModule &module, const std::string &file, const std::string &out,
            uint32_t chunk) {
    Bitmap bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    RowCollector rows;
    rows.outPath = out;
    setDescribingEntry(module.fltInfo);

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = file.c_str();
    request.bitmap = &bitmap;
    request.rowSink = collectRow;
    request.rowSinkData = reinterpret_cast<HostWord>(&rows);
    request.getInfo = describeFile;
    request.readBufferSize = chunk;

    int32_t rc = module.fltLoad(&request);
    if (!rows.outputError.empty()) {
        rows.output.abandon();
        reportFailure(out, rows.outputError);
        return EXIT_FAILED;
    }
    if (rc != RC_OK) {
        rows.output.abandon();
        reportFailure(file, describeResult(rc));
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
    std::string error;
    if (!rows.started)
        error = rows.output.begin(out, bitmap, (uint32_t)rows.width, 0, rows.bitsPerPixel);
    if (error.empty()) error = rows.output.finish();
    if (!error.empty()) {
        rows.output.abandon();
        reportFailure(out, error);
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
