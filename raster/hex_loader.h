// The loader of hex rasters (format 16), the work behind fltLoad for a
// PostScript file.
#pragma once

#include "module/vxeps.h"
#include "scan/postscript_scan.h"

// fltInfo's work, also telling what the image statement says of its samples.
typedef int32_t (*IdentifySamplesFn)(InfoRequest *request, ImageSamples *samples);

// Loads the file the host described; description is overwritten with the
// file's own. identify is fltInfo's work: the loader runs it on a handle of
// its own to stand just behind the image statement. It is handed in because
// it belongs to the entry point above this part, which this part does not
// reach into.
int32_t loadHexRaster(LoadRequest *request, ImageInfo *description, IdentifySamplesFn identify);
