// epsfilter load: fltLoad hands the rows to the host, which writes them as
// netpbm once the whole picture has arrived.
#include <string.h>

#include "host/commands.h"
#include "host/netpbm_write.h"
#include "host/result_names.h"

int runLoad(const LoadedModule &module, const std::string &file, const std::string &out,
            uint32_t chunk) {
    Bitmap bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    RowCollector rows;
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
    if (rc != RC_OK) {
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
        reportFailure(file, "the module delivered " + std::to_string(rows.rows) + " of " +
                                std::to_string(rows.height) + " rows");
        return EXIT_FAILED;
    }
    std::string error = writeNetpbm(out, bitmap, rows);
    if (!error.empty()) {
        reportFailure(out, error);
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
