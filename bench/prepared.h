// The picture of one width, its writer text, and that text served as an
// in-memory file: made once per width and kept while benchmarks of that
// width run, because the large ones take a while to make.
#pragma once

#include "bench/pictures.h"

extern const char kLoadFileName[];  // the writer text of the prepared picture
extern const char kSaveFileName[];  // where fltSave writes

struct PreparedPicture {
    int32_t width = 0;
    int32_t height = 0;
    PicturePattern pattern;
    EpsText eps;
};

// A square picture of `side` pixels, served under kLoadFileName.
const PreparedPicture &preparedPicture(int32_t side);
