// The PostScript scan written the plain way: every look-up walks the
// definitions, every substitution copies the body and expands it again.
// Slow on purpose; the module's scan must give exactly its answers.
#pragma once

#include <cstdint>

#include "module/vxeps.h"

// Scans the open handle from its start as fltInfo does for a "%!PS" file
// and fills info the same way. The handle is left where the scan stopped.
int32_t referenceScan(int32_t handle, ImageInfo *info);
