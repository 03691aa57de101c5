// Rows as a host sees them: through the bitmap's palette at the depths the
// loader's table gives one (most significant bits first), as they are at 24
// bits, and at 32 bits (CMYK) as tifftopnm converts them.
#pragma once

#include <cstdint>
#include <vector>

#include "module/vxeps.h"

namespace vxtest {

// Red, green, blue triples of `width` pixels a row, in the rows' order.
std::vector<uint8_t> rgbOf(const Bitmap &bitmap, const std::vector<std::vector<uint8_t>> &rows);

}  // namespace vxtest
