// The redirect routines of the TIFF delegation.
//
// While the kernel's routines are exchanged they may be reached by more than
// the sibling: the host's own file calls from inside its rowSink, and, with a
// kernel whose exchange reaches every thread, every other thread's calls. So
// each routine first finds the delegation lending on the calling thread and
// frames only the lent file; everything else goes on, unchanged, to the
// routine the exchange displaced. That is the routine in the thread's own
// slot while its exchange is in effect, and otherwise the kernel's own as the
// first delegation found it: a thread that lends nothing has no slots of its
// own to look in. A redirect routine is never called as the displaced one,
// so no call can go round in a circle.
#include "preview/redirect.h"

#include <string.h>

#include "module/lifecycle.h"
#include "module/platform.h"

namespace {

// Positions are 32-bit on the kernel's side; sums and differences wrap there.
int32_t wrap32(uint32_t value) { return static_cast<int32_t>(value); }

// The kernel's routine is unknown only in the short time between the first
// delegation's exchange and its note of what the exchange gave it: that
// thread is on its way and waits for no one, so a bounded wait sees it.
const int kWaitsForTheKernelsRoutine = 1 << 16;

template <typename F>
F kernelRoutine(F (*remembered)()) {
    for (int wait = 0; wait < kWaitsForTheKernelsRoutine; ++wait) {
        F routine = remembered();
        if (routine != nullptr)
            return routine;
        platformYield();
    }
    return nullptr;
}

// The calling thread's delegation while its own exchange is in effect, or
// null.
Delegation *lendingDelegation() {
    Delegation *delegation = runningDelegation();
    return delegation != nullptr && delegation->lending ? delegation : nullptr;
}

// The sibling's open of the file being delegated. On the identify path no
// host routine runs while the sibling works, so every open there is the
// sibling's. On the load path the host's rowSink runs inside the sibling's
// call and may open the very same name; the names alike, the module tells
// the two apart by the lent handle: while the sibling holds it (opened here
// and not yet closed), a further open of the name is the host's and gets a
// handle of its own from the kernel. A sibling that closes the file and
// opens it again is lent it again.
bool opensLentFile(const Delegation *delegation, const char *fileName) {
    if (delegation->fileName == nullptr)
        return true;
    if (delegation->lentOut)
        return false;
    return fileName != nullptr &&
           (fileName == delegation->fileName || strcmp(fileName, delegation->fileName) == 0);
}

int32_t passOpen(const Delegation *lending, const char *fileName, int32_t flags, int32_t mode) {
    KrnOpenFn open =
        lending != nullptr ? lending->state->openSlot : kernelRoutine(kernelOpenRoutine);
    return open != nullptr ? open(fileName, flags, mode) : -1;
}

int32_t passSeek(const Delegation *lending, int32_t handle, int32_t offset, int32_t origin) {
    KrnSeekFn seek =
        lending != nullptr ? lending->state->seekSlot : kernelRoutine(kernelSeekRoutine);
    return seek != nullptr ? seek(handle, offset, origin) : -1;
}

int32_t passClose(const Delegation *lending, int32_t handle) {
    KrnCloseFn close =
        lending != nullptr ? lending->state->closeSlot : kernelRoutine(kernelCloseRoutine);
    return close != nullptr ? close(handle) : -1;
}

}  // namespace

bool isRedirectRoutine(KrnOpenFn open) { return open == embeddedOpen; }
bool isRedirectRoutine(KrnSeekFn seek) { return seek == embeddedSeek; }
bool isRedirectRoutine(KrnCloseFn close) { return close == embeddedClose; }

int32_t VX_CALL embeddedOpen(const char *fileName, int32_t flags, int32_t mode) {
    Delegation *delegation = lendingDelegation();
    if (delegation == nullptr || !opensLentFile(delegation, fileName))
        return passOpen(delegation, fileName, flags, mode);
    const RedirectState *state = delegation->state;
    state->seekSlot(state->fileHandle, wrap32(state->sectionOffset), KRN_SEEK_SET);
    if (delegation->fileName != nullptr)
        delegation->lentOut = true;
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
    Delegation *delegation = lendingDelegation();
    if (delegation == nullptr || handle != delegation->state->fileHandle)
        return passClose(delegation, handle);
    // The lent handle stays open: its owner closes it.
    delegation->lentOut = false;
    return 0;
}
