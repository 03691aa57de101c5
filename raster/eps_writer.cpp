// Placeholder until the writer lands.
#include "raster/eps_writer.h"

int32_t saveEps(SaveRequest *) { return RC_CREATE_FAILED; }
