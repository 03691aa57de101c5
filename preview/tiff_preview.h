// Files with the EPS binary header: delegation to the sibling TIFF filter.
#pragma once

#include "module/vxeps.h"

// Entered from fltInfo's common start with the file's first 30 bytes at the
// start of statementBuffer; frees statementBuffer (krnFree) on every exit.
int32_t identifyTiffPreview(InfoRequest *request, uint8_t *statementBuffer);

// The format-63 branch of fltLoad.
int32_t loadTiffPreview(LoadRequest *request);
