// The work behind fltSave.
#pragma once

#include "module/vxeps.h"

int32_t saveEps(SaveRequest *request);
