// fltLoad: the host says what the file is, and the format code picks the
// loader.
#include "raster/hex_loader.h"

#include "preview/tiff_preview.h"

int32_t dispatchLoad(LoadRequest *request) {
    ImageInfo description = {};
    if (request->getInfo(request->fileName, &description) != 1) return RC_BAD_FORMAT;
    switch (description.format) {
    case FORMAT_EPS_RASTER: return loadHexRaster(request, &description);
    case FORMAT_EPS_TIFF_PREVIEW: return loadTiffPreview(request);
    default: return RC_BAD_FORMAT;
    }
}
