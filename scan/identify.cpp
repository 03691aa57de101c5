// Placeholder until the scan lands.
#include "scan/identify.h"

int32_t identifyFile(InfoRequest *) { return RC_NOT_RECOGNIZED; }
