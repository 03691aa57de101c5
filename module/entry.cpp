// The exported entry points. Each hands its request to the part of the
// module that does the work; nothing here holds state.
#include "module/vxeps.h"
#include "raster/eps_writer.h"
#include "raster/hex_loader.h"
#include "scan/identify.h"

extern "C" {

int32_t VX_CALL fltInfo(InfoRequest *request) { return identifyFile(request); }

int32_t VX_CALL fltLoad(LoadRequest *request) { return dispatchLoad(request); }

int32_t VX_CALL fltSave(SaveRequest *request) { return saveEps(request); }

}
