// Files with the EPS binary header: delegation to the sibling TIFF filter.
#pragma once

#include "module/vxeps.h"
#include "preview/binary_header.h"

// The binary-header branch of fltInfo, given the file's first
// EPS_BINARY_HEADER_SIZE bytes; the handle stands just behind them.
int32_t identifyTiffPreview(InfoRequest *request,
                            const uint8_t headerBytes[EPS_BINARY_HEADER_SIZE]);

// The format-63 branch of fltLoad.
int32_t loadTiffPreview(LoadRequest *request);
