// Describing a file by name: the host opens it with the kernel, lets the
// module's fltInfo look at it and closes it again itself.
#pragma once

#include <string>

#include "module/vxeps.h"

// fltInfo's result for the named file, or RC_OPEN_FAILED when the kernel
// cannot open it.
int32_t identifyNamedFile(FltInfoFn fltInfo, const char *fileName, ImageInfo &info);

class ModuleInput;

// fltInfo's result for an input the host opened. A stream is read no
// further than the answer needs: fltInfo is asked on its first part, and on
// larger parts only while it reached the end of what it was shown. `error`
// says why reading on failed (the result is RC_OPEN_FAILED then).
// `readOnce`: nothing reads the input after this answer, so a stream of
// PostScript text longer than memory holds is read on as the scan reads
// it, never copied to disk (the scan reads forward); a stream with the
// binary header is copied whole, as the TIFF filter seeks in it, and so is
// every stream when the input is still to be loaded.
int32_t identifyInput(FltInfoFn fltInfo, ModuleInput &input, ImageInfo &info, std::string &error,
                      bool readOnce);
