// The redirect routines of the TIFF delegation.
//
// While the kernel's routines are exchanged they may be reached by more than
// the sibling: the host's own file calls from inside its rowSink, and, with a
// kernel whose exchange reaches every thread, every other thread's calls. So
// each routine first finds the delegation lending on the calling thread and
// frames only the lent file; everything else goes on, unchanged, to the
// routine the exchange displaced. That is the routine in the thread's own
// slot while its exchange is in effect; on a thread that lends nothing, with
// no slots of its own to look in, it is what the delegation's record gives
// (preview/delegation.h), once every exchange step under way has settled.
// A redirect routine is never called as the displaced one, so no call goes
// round in a circle.
#include "preview/redirect.h"

#include <string.h>

#include "preview/delegation.h"

namespace {

// Positions are 32-bit on the kernel's side; sums and differences wrap there.
int32_t wrap32(uint32_t value) { return static_cast<int32_t>(value); }

// The calling thread's delegation while its own exchange is in effect, or
// null.
Delegation *lendingDelegation() {
    Delegation *delegation = runningDelegation();
    return delegation != nullptr && delegation->lending ? delegation : nullptr;
}

// An open of the file being delegated. On the identify path every open is
// the sibling's. On the load path the host's rowSink runs inside the
// sibling's call and may open files of its own: those of other names are
// its own, and the name being loaded is lent whoever opens it (the module
// cannot tell the host's open of it from the sibling's).
bool opensLentFile(const Delegation *delegation, const char *fileName) {
    if (delegation->fileName == nullptr)
        return true;
    return fileName != nullptr &&
           (fileName == delegation->fileName || strcmp(fileName, delegation->fileName) == 0);
}

int32_t passOpen(const Delegation *lending, const char *fileName, int32_t flags, int32_t mode) {
    const KrnOpenFn open = lending != nullptr ? lending->state->openSlot : displacedOpen();
    return open(fileName, flags, mode);
}

int32_t passSeek(const Delegation *lending, int32_t handle, int32_t offset, int32_t origin) {
    const KrnSeekFn seek = lending != nullptr ? lending->state->seekSlot : displacedSeek();
    return seek(handle, offset, origin);
}

int32_t passClose(const Delegation *lending, int32_t handle) {
    const KrnCloseFn close = lending != nullptr ? lending->state->closeSlot : displacedClose();
    return close(handle);
}

}  // namespace

int32_t VX_CALL embeddedOpen(const char *fileName, int32_t flags, int32_t mode) {
    const Delegation *delegation = lendingDelegation();
    if (delegation == nullptr || !opensLentFile(delegation, fileName))
        return passOpen(delegation, fileName, flags, mode);
    const RedirectState *state = delegation->state;
    state->seekSlot(state->fileHandle, wrap32(state->sectionOffset), KRN_SEEK_SET);
    return state->fileHandle;
}

int32_t VX_CALL embeddedSeek(int32_t handle, int32_t offset, int32_t origin) {
    const Delegation *delegation = lendingDelegation();
    if (delegation == nullptr || handle != delegation->state->fileHandle)
        return passSeek(delegation, handle, offset, origin);
    const RedirectState *state = delegation->state;
    int32_t position;
    if (origin == KRN_SEEK_SET) {
        position = state->seekSlot(state->fileHandle,
                                   wrap32(static_cast<uint32_t>(offset) + state->sectionOffset),
                                   KRN_SEEK_SET);
    } else if (origin == KRN_SEEK_END) {
        uint32_t end = state->sectionOffset + state->sectionLength;
        position = state->seekSlot(state->fileHandle, wrap32(end + static_cast<uint32_t>(offset)),
                                   KRN_SEEK_SET);
    } else {
        position = state->seekSlot(state->fileHandle, offset, origin);
    }
    // A failed seek's code is the caller's answer as it stands.
    if (position < 0)
        return position;
    return wrap32(static_cast<uint32_t>(position) - state->sectionOffset);
}

int32_t VX_CALL embeddedClose(int32_t handle) {
    const Delegation *delegation = lendingDelegation();
    if (delegation == nullptr || handle != delegation->state->fileHandle)
        return passClose(delegation, handle);
    // The lent handle stays open: its owner closes it.
    return 0;
}
