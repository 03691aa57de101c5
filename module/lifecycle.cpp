// Placeholder lifecycle until the sibling filter lands.
#include "module/lifecycle.h"

FltInfoFn siblingInfoEntry() { return nullptr; }
FltLoadFn siblingLoadEntry() { return nullptr; }
RedirectState *threadRedirectState() { return nullptr; }

extern "C" int32_t VX_CALL DllMain(void *, uint32_t, void *) { return 1; }
