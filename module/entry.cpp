// The exported entry points and their dispatch. fltInfo tells by the file's
// first bytes which part identifies it: the binary header goes to the TIFF
// delegation, PostScript text to the scan. fltLoad asks the host what the
// file is, and the format code picks the loader. Nothing here holds state.
#include <string.h>

#include "module/identify.h"
#include "module/kernel.h"
#include "module/vxeps.h"
#include "preview/binary_header.h"
#include "preview/tiff_preview.h"
#include "raster/eps_writer.h"
#include "raster/hex_loader.h"
#include "scan/postscript_scan.h"
#include "scan/statement.h"

int32_t identifyWithSamples(InfoRequest *request, ImageSamples *samples) {
    const int32_t handle = request->fileHandle;
    krnSeek(handle, 0, KRN_SEEK_SET);
    // The probe goes into the statement buffer, which the scan then works
    // in; it is as long as the binary header, and a shorter file is neither
    // kind.
    uint8_t *buffer = (uint8_t *)krnAlloc(STATEMENT_BUFFER_SIZE);
    if (buffer == nullptr)
        return RC_OUT_OF_MEMORY;
    int32_t result = RC_NOT_RECOGNIZED;
    if (krnRead(handle, buffer, EPS_BINARY_HEADER_SIZE) >= EPS_BINARY_HEADER_SIZE) {
        if (hasBinaryMarker(buffer))
            result = identifyTiffPreview(request, buffer);
        else if (memcmp(buffer, "%!PS", 4) == 0)
            // The scan frees the buffer first of its blocks.
            return scanPostScript(request, (char *)buffer, samples);
    }
    krnFree(buffer);
    return result;
}

extern "C" {

int32_t VX_CALL fltInfo(InfoRequest *request) { return identifyWithSamples(request, nullptr); }

int32_t VX_CALL fltLoad(LoadRequest *request) {
    ImageInfo description = {};
    if (request->getInfo(request->fileName, &description) != 1)
        return RC_BAD_FORMAT;
    switch (description.format) {
    case FORMAT_EPS_RASTER:
        return loadHexRaster(request, &description, identifyWithSamples);
    case FORMAT_EPS_TIFF_PREVIEW:
        return loadTiffPreview(request);
    default:
        return RC_BAD_FORMAT;
    }
}

int32_t VX_CALL fltSave(SaveRequest *request) { return saveEps(request); }
}
