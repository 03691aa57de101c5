// The work behind fltLoad: the dispatch on the host's format code, and the
// loader of hex rasters (format 16).
#pragma once

#include "module/vxeps.h"

int32_t dispatchLoad(LoadRequest *request);
int32_t loadHexRaster(LoadRequest *request, ImageInfo *description);
