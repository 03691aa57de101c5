// The statement reader the plain way, for comparing the module's with it.
#pragma once

#include <cstdint>

int32_t referenceReadStatement(int32_t fileHandle, char *statementBuffer,
                               const char *terminatorName);
