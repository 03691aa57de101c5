// A file of format 63 for the benchmarks: the EPS binary header, a short
// PostScript section and an uncompressed 8-bit grey TIFF of the pattern, in
// strips of 16 rows, as a preview maker lays one out.
#pragma once

#include <string>

#include "bench/pictures.h"

std::string tiffPreviewFile(const PicturePattern &pattern, int32_t width, int32_t height);
