// Files with the EPS binary header: the sibling TIFF filter does the work,
// while the kernel's open, seek and close routines are exchanged for the
// redirect routines around exactly one call of the sibling.
#include "preview/tiff_preview.h"

#include "module/kernel.h"
#include "module/lifecycle.h"
#include "preview/delegation.h"

namespace {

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

// Lends the TIFF section of the file behind fileHandle to one call of the
// sibling, made by `call`. The outcome says whether the call was made.
template <typename SiblingCall>
LendOutcome lendSection(Delegation *delegation, int32_t fileHandle, const EpsBinaryHeader &header,
                        SiblingCall call) {
    const LendOutcome outcome = startLending(delegation, fileHandle, header);
    if (outcome == LENT) {
        call();
        stopLending(delegation);
    }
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
    Delegation delegation = {state, request->fileName, false};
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
    Delegation delegation = {state, nullptr, false};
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
