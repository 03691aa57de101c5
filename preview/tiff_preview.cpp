// Placeholder until the delegation lands: files with the binary header are
// not recognised and cannot be loaded.
#include "preview/tiff_preview.h"

#include "module/kernel.h"

int32_t identifyTiffPreview(InfoRequest *, uint8_t *statementBuffer) {
    krnFree(statementBuffer);
    return RC_NOT_RECOGNIZED;
}

int32_t loadTiffPreview(LoadRequest *) { return RC_BAD_FORMAT; }
