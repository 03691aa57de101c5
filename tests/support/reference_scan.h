// The PostScript scan written the plain way: every look-up walks the
// definitions, every substitution copies the body and expands it again.
// Slow on purpose; the module's scan must give exactly its answers.
#pragma once

#include <cstdint>
#include <vector>

#include "module/vxeps.h"

// Scans the open handle from its start as fltInfo does for a "%!PS" file
// and fills info the same way. The handle is left where the scan stopped.
// blocks, unless null, receives the sizes of the blocks the scan's text
// asks for, in order: the statement buffer, then each definition text
// stored (as long as the statement that defines it, less "def" and the
// character in front of that).
int32_t referenceScan(int32_t handle, ImageInfo *info, std::vector<uint32_t> *blocks = nullptr);
