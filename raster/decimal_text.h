// Decimal numbers and plain text put into a line under construction. The
// writer's header lines need exact bytes, so they are built here rather than
// with a formatting library.
#pragma once

#include <stdint.h>

// Each writes at out without a terminating zero and returns the position
// behind what it wrote.
char *putUnsigned(char *out, uint64_t value);  // no leading zeros; 0 is "0"
char *putSigned(char *out, int64_t value);     // a minus sign before negatives
char *putText(char *out, const char *text);    // the text without its zero
