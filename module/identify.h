// fltInfo's work with one more answer, for the loader and the checks that
// predict its refusals: what the image statement says of its samples.
#pragma once

#include "module/vxeps.h"
#include "scan/postscript_scan.h"

// fltInfo, also filling *samples when it answers RC_OK for PostScript text;
// samples may be null.
int32_t identifyWithSamples(InfoRequest *request, ImageSamples *samples);
