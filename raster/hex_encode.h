// Sample bytes as upper-case hexadecimal text, two digits a byte.
#pragma once

#include <stdint.h>

// Writes 2 x count digits at out, high half of each byte first, and returns
// the position behind the last digit. Nothing is terminated.
char *encodeHex(char *out, const uint8_t *bytes, uint32_t count);
