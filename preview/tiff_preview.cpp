// Files with the EPS binary header: the sibling TIFF filter does the work,
// while the kernel's open, seek and close routines are exchanged for the
// redirect routines around exactly one call of the sibling.
#include "preview/tiff_preview.h"

#include "module/kernel.h"
#include "module/lifecycle.h"
#include "module/platform.h"
#include "preview/redirect.h"

namespace {

// Trades the kernel's routines and the block's slots; the same call again
// puts both back. Reads and writes stay the kernel's own throughout.
void exchangeRoutines(RedirectState *state) {
    krnExchangeIo(openSlotOf(state), nullptr, nullptr, seekSlotOf(state), closeSlotOf(state));
}

void fillState(RedirectState *state, int32_t fileHandle, const EpsBinaryHeader &header) {
    state->fileHandle = fileHandle;
    state->sectionLength = header.tiffLength;
    state->sectionOffset = header.tiffOffset;
    state->openSlot = embeddedOpen;
    state->seekSlot = embeddedSeek;
    state->closeSlot = embeddedClose;
}

// An exchange that gave back any of the redirect routines met a kernel
// whose one table of routines another thread's delegation holds: the slots
// got that delegation's routines. Those are no routines to pass calls on to,
// and the section could not be lent, so the exchange is undone at once. For
// each slot that got a redirect routine the exchange changed nothing in the
// kernel (a redirect routine went in for a redirect routine), and must not
// be traded again: the holder may have put the kernel's own back meanwhile.
// Only the slots that got something else are traded back. True when the
// exchange took, every slot holding a routine of the kernel's.
bool exchangeTook(RedirectState *state) {
    const bool open = isRedirectRoutine(state->openSlot);
    const bool seek = isRedirectRoutine(state->seekSlot);
    const bool close = isRedirectRoutine(state->closeSlot);
    if (!open && !seek && !close)
        return true;
    if (!open || !seek || !close)
        krnExchangeIo(open ? nullptr : openSlotOf(state), nullptr, nullptr,
                      seek ? nullptr : seekSlotOf(state), close ? nullptr : closeSlotOf(state));
    return false;
}

// The calling thread's block for a new delegation, or null with *refusal
// set: to `nested` when a delegation is running on this thread already (a
// host routine of it asked; the routines and the block are that one's),
// to RC_OUT_OF_MEMORY when the thread has no block and none can be made.
RedirectState *blockForDelegation(int32_t nested, int32_t *refusal) {
    if (runningDelegation() != nullptr) {
        *refusal = nested;
        return nullptr;
    }
    RedirectState *state = threadRedirectState();
    if (state == nullptr)
        *refusal = RC_OUT_OF_MEMORY;
    return state;
}

// How often a delegation tries again while another thread holds the
// kernel's routines. Bounded: the holder's rowSink may be waiting for this
// very thread.
const int kExchangeAttempts = 8;

enum LendOutcome { LENT, HELD_ELSEWHERE, NOT_MARKED };

// Lends the TIFF section of the file behind fileHandle to one call of the
// sibling: marks the delegation, fills the block, exchanges the routines,
// makes the call, and puts the routines and the mark back. HELD_ELSEWHERE,
// with the kernel as it was and no call made, when another thread's
// delegation holds the routines of a process-wide kernel; NOT_MARKED, with
// nothing changed, when the delegation cannot be marked.
template <typename SiblingCall>
LendOutcome lendSection(Delegation *delegation, int32_t fileHandle, const EpsBinaryHeader &header,
                        SiblingCall call) {
    if (!beginDelegation(delegation))
        return NOT_MARKED;
    RedirectState *state = delegation->state;
    LendOutcome outcome = HELD_ELSEWHERE;
    for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
        if (attempt > 0)
            platformYield();
        fillState(state, fileHandle, header);
        exchangeRoutines(state);
        if (!exchangeTook(state))
            continue;
        rememberKernelRoutines(state->openSlot, state->seekSlot, state->closeSlot);
        delegation->lending = true;
        call();
        delegation->lending = false;
        // A delegation never runs inside another, so the block is still this
        // one's: its slots hold the routines to put back.
        exchangeRoutines(state);
        outcome = LENT;
        break;
    }
    endDelegation(delegation);
    return outcome;
}

// The load from the opened file; the caller closes it.
int32_t loadThroughSibling(LoadRequest *request, FltLoadFn sibling, RedirectState *state,
                           int32_t handle) {
    uint8_t bytes[EPS_BINARY_HEADER_SIZE];
    if (krnRead(handle, bytes, EPS_BINARY_HEADER_SIZE) != EPS_BINARY_HEADER_SIZE)
        return RC_SHORT_READ;
    // The host said format 63; neither the marker nor the position is
    // questioned here.
    EpsBinaryHeader header;
    decodeBinaryHeader(bytes, &header);

    // The host's rowSink runs inside the sibling's call and may open files
    // of its own: only this name is lent.
    Delegation delegation = {state, request->fileName, false, false};
    int32_t result = RC_OUT_OF_MEMORY;
    switch (lendSection(&delegation, handle, header, [&] { result = sibling(request); })) {
    case LENT:
        return result;
    case HELD_ELSEWHERE:
        return RC_BAD_FORMAT;  // refused as a delegation inside another is
    default:
        return RC_OUT_OF_MEMORY;
    }
}

}  // namespace

int32_t identifyTiffPreview(InfoRequest *request,
                            const uint8_t headerBytes[EPS_BINARY_HEADER_SIZE]) {
    EpsBinaryHeader header;
    decodeBinaryHeader(headerBytes, &header);

    // Only the TIFF section is ever handed on; a file without one is not
    // scanned as PostScript either.
    if (header.tiffOffset == 0)
        return RC_NOT_RECOGNIZED;
    int32_t refusal;
    RedirectState *state = blockForDelegation(RC_NOT_RECOGNIZED, &refusal);
    if (state == nullptr)
        return refusal;

    // The host's handle is lent as it stands, just after the header: the
    // sibling's first open or seek places it. No host routine runs while the
    // sibling identifies, so every open it makes is of this file.
    Delegation delegation = {state, nullptr, false, false};
    int32_t answer = RC_NOT_RECOGNIZED;
    const LendOutcome lent = lendSection(&delegation, request->fileHandle, header, [&] {
        FltInfoFn sibling = siblingInfoEntry();
        if (sibling != nullptr)
            answer = sibling(request);
    });
    if (lent == NOT_MARKED)
        return RC_OUT_OF_MEMORY;

    if (answer != RC_OK)
        return RC_NOT_RECOGNIZED;
    request->info->format = FORMAT_EPS_TIFF_PREVIEW;
    return RC_OK;
}

int32_t loadTiffPreview(LoadRequest *request) {
    FltLoadFn sibling = siblingLoadEntry();
    if (sibling == nullptr)
        return RC_BAD_FORMAT;
    int32_t refusal;
    RedirectState *state = blockForDelegation(RC_BAD_FORMAT, &refusal);
    if (state == nullptr)
        return refusal;

    const int32_t handle = krnOpen(request->fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    const int32_t result = loadThroughSibling(request, sibling, state, handle);
    // The sibling's closes of the lent handle reached embeddedClose: the one
    // close is ours, with the kernel's routines back.
    krnClose(handle);
    return result;
}
