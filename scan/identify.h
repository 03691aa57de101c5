// The work behind fltInfo: the common start and the PostScript scan.
#pragma once

#include "module/vxeps.h"

int32_t identifyFile(InfoRequest *request);
