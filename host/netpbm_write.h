// Writing a loaded bitmap as netpbm, chosen by its depth: 1 bit PBM, 4 and
// 8 bits PGM through the palette (PPM when the palette holds colours),
// 24 bits PPM, 32 bits PAM with tuple type CMYK.
#pragma once

#include <string>

#include "host/row_collector.h"
#include "module/vxeps.h"

// Writes the collected rows of `bitmap` to `path`. Returns an empty text on
// success, otherwise what went wrong.
std::string writeNetpbm(const std::string &path, const Bitmap &bitmap, const RowCollector &rows);
