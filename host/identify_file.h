// Describing a file by name: the host opens it with the kernel, lets the
// module's fltInfo look at it and closes it again itself.
#pragma once

#include "module/vxeps.h"

// fltInfo's result for the named file, or RC_OPEN_FAILED when the kernel
// cannot open it.
int32_t identifyNamedFile(FltInfoFn fltInfo, const char *fileName, ImageInfo &info);
