/*
 * Joins the depths of the loader's table into one phrase, with "and" before the last.
 */
#include "host/loadable_depths.h"

#include "raster/row_layout.h"

std::string loadableDepthsInWords() {
    std::string words;
    for (int32_t i = 0; i < LOADABLE_DEPTH_COUNT; ++i) {
        if (i > 0)
            words += i + 1 == LOADABLE_DEPTH_COUNT ? " and " : ", ";
        words += std::to_string(LOADABLE_DEPTHS[i].bitsPerPixel);
    }
    return words;
}
