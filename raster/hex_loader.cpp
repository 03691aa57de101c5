// Placeholder until the loader lands.
#include "raster/hex_loader.h"

int32_t dispatchLoad(LoadRequest *) { return RC_BAD_FORMAT; }
int32_t loadHexRaster(LoadRequest *, ImageInfo *) { return RC_BAD_FORMAT; }
