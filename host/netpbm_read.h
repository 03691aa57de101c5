// Reading netpbm pictures: PBM, PGM, PPM (plain and raw) and PAM.
#pragma once

#include <stdio.h>

#include <string>

#include "host/picture.h"

// Reads the first picture of `in` into `out`. Returns an empty text on
// success, otherwise what is wrong with the file.
std::string readNetpbm(FILE *in, Picture &out);
