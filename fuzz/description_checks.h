// What a description that fltInfo answers RC_OK with must satisfy, whatever
// file it came from.
#pragma once

#include <stdint.h>

#include "module/vxeps.h"

namespace fuzzrun {

// ImageInfo filled with this pattern before a call shows which fields the
// call wrote.
enum { INFO_FILL = 0xA5 };

// Fails unless info is a sound answer of the PostScript scan: positive sizes,
// a depth of at least one bit, an imageSize that follows from them without
// leaving 32 bits, "None", and the host's own words untouched.
void checkRasterDescription(const ImageInfo &info);

// Fails unless the host's own words of info still hold INFO_FILL.
void checkHostWordsUntouched(const ImageInfo &info);

// Bytes per row for the depths the hex loader lays out; -1 for the others
// or when the row would not fit 32 bits.
int64_t rowBytesFor(int32_t bitsPerPixel, int32_t width);

}  // namespace fuzzrun
