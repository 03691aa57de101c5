// A sibling filter that has only one of the two names: built once with
// fltInfo alone and once with fltLoad alone. Its answers are its own, so
// that a test can tell it was asked.
#include "module/vxeps.h"

#ifdef _WIN32
#define SIBLING_EXPORT __declspec(dllexport)
#else
#define SIBLING_EXPORT __attribute__((visibility("default")))
#endif

enum { PARTIAL_SIBLING_WIDTH = 21, PARTIAL_SIBLING_LOAD_ANSWER = 42 };

extern "C" {

#ifdef PARTIAL_SIBLING_INFO
SIBLING_EXPORT int32_t VX_CALL fltInfo(InfoRequest *request) {
    request->info->format = 5;
    request->info->width = PARTIAL_SIBLING_WIDTH;
    return RC_OK;
}
#endif

#ifdef PARTIAL_SIBLING_LOAD
SIBLING_EXPORT int32_t VX_CALL fltLoad(LoadRequest *) { return PARTIAL_SIBLING_LOAD_ANSWER; }
#endif
}
