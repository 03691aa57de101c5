// Where the sibling TIFF filter is looked for: this module's own directory.
#pragma once

#include <stdint.h>

enum { SIBLING_PATH_SIZE = 512 };  // the path buffer, terminating zero included

// `buffer` (of `size` bytes) holds this module's zero-terminated file name.
// Replaces its name part, everything after the last ':', backslash or '/',
// with VXTIF62N.DLL. Returns 1, or 0 with the buffer unchanged when the
// sibling's path would not fit.
int32_t makeSiblingPath(char *buffer, uint32_t size);
