// How the host reports a module result code.
#pragma once

#include <stdint.h>

#include <string>

// "RC_SHORT_WRITE (-5)" for a named code, the bare number otherwise.
std::string describeResult(int32_t rc);
