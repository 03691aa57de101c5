// The redirect routines of the TIFF delegation.
#include "preview/redirect.h"

#include "module/lifecycle.h"

// Positions are 32-bit on the kernel's side; sums and differences wrap there.
static int32_t wrap32(uint32_t value) { return static_cast<int32_t>(value); }

int32_t VX_CALL embeddedOpen(const char *, int32_t, int32_t) {
    RedirectState *state = threadRedirectState();
    if (state == nullptr)
        return -1;
    state->seekSlot(state->fileHandle, wrap32(state->sectionOffset), KRN_SEEK_SET);
    return state->fileHandle;
}

int32_t VX_CALL embeddedSeek(int32_t, int32_t offset, int32_t origin) {
    RedirectState *state = threadRedirectState();
    if (state == nullptr)
        return -1;
    int32_t position;
    if (origin == KRN_SEEK_SET) {
        position = state->seekSlot(state->fileHandle,
                                   wrap32(static_cast<uint32_t>(offset) + state->sectionOffset),
                                   KRN_SEEK_SET);
    } else if (origin == KRN_SEEK_END) {
        uint32_t end = state->sectionOffset + state->sectionLength;
        position = state->seekSlot(state->fileHandle,
                                   wrap32(end + static_cast<uint32_t>(offset)), KRN_SEEK_SET);
    } else {
        position = state->seekSlot(state->fileHandle, offset, origin);
    }
    // A failed seek's code is the caller's answer as it stands.
    if (position < 0)
        return position;
    return wrap32(static_cast<uint32_t>(position) - state->sectionOffset);
}

int32_t VX_CALL embeddedClose(int32_t) { return 0; }
