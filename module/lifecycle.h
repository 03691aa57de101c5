// Module-wide state kept by DllMain, and the calling thread's RedirectState.
#pragma once

#include "module/kernel.h"

struct Delegation;

// The per-thread block of the TIFF delegation: six 32-bit words on the
// product's platform, and a seventh that marks a running delegation. The
// mark has a word of its own because nothing promises that the kernel's
// blocks leave any bit of their address free to carry it; for the same
// reason the block is laid out packed, so that it may stand at any address
// the kernel answers, an odd one included. The kernel reads and writes the
// three slots where they stand, and its blocks are sized for these words:
// kernels see this layout; keep it.
struct __attribute__((packed)) RedirectState {
    int32_t fileHandle;      // the real file holding the TIFF section
    uint32_t sectionLength;  // bytes of the TIFF section
    uint32_t sectionOffset;  // where the TIFF section starts in the real file
    KrnOpenFn openSlot;      // traded with the kernel's open routine
    KrnSeekFn seekSlot;      // traded with the kernel's seek routine
    KrnCloseFn closeSlot;    // traded with the kernel's close routine
    Delegation *running;     // the delegation running on the thread, or null
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(RedirectState) == 28, "six 32-bit words and the mark");
#endif

// The addresses of a block's three slots, for krnExchangeIo. They are only
// ever handed to the kernel, which reads and writes them as it reads and
// writes the blocks it hands out.
KrnOpenFn *openSlotOf(RedirectState *state);
KrnSeekFn *seekSlotOf(RedirectState *state);
KrnCloseFn *closeSlotOf(RedirectState *state);

// The sibling TIFF filter's entry points, or null.
FltInfoFn siblingInfoEntry();
FltLoadFn siblingLoadEntry();

// The calling thread's block, from krnAllocBlock(sizeof(RedirectState), 1);
// made on first use for a thread that has none, and freed at that thread's
// detach. Null when the module is not attached or the block cannot be made.
RedirectState *threadRedirectState();

// A delegation to the sibling running on the calling thread. It lives on the
// delegating call's stack from beginDelegation to endDelegation.
struct Delegation {
    RedirectState *state;  // the thread's block, filled for this delegation
    const char *fileName;  // the file lent; null: every open is the sibling's
    // Set only while this thread's own exchange is in effect: the block's
    // slots then hold the routines the kernel used before.
    bool lending;
    // The lent handle is out with the sibling (opened through the redirect
    // routine and not yet closed): a further open of the name is the host's.
    bool lentOut;
};

// Marks the calling thread as delegating through `delegation`. False when
// the thread already is (a delegation never runs inside another) or the
// mark cannot be set; nothing has changed then.
bool beginDelegation(Delegation *delegation);
// Ends the delegation that beginDelegation marked.
void endDelegation(Delegation *delegation);
// The delegation running on the calling thread, or null. Never makes a block.
Delegation *runningDelegation();

// The kernel's own open, seek and close as a delegation first found them in
// its slots after its exchange: the routines a redirect routine passes a
// call on to when the calling thread lends nothing. Kept for the process,
// written once. Each is null until a delegation has seen it.
void rememberKernelRoutines(KrnOpenFn open, KrnSeekFn seek, KrnCloseFn close);
KrnOpenFn kernelOpenRoutine();
KrnSeekFn kernelSeekRoutine();
KrnCloseFn kernelCloseRoutine();

// For the tests only. Nothing in the module calls what follows, and the DLL
// does not export it (only the entry points of exports.def leave the DLL):
// it is here because it reads the lifecycle's own state, which has no other
// way out of lifecycle.cpp, and the tests link the module's objects.

// Process attaches not yet matched by a process detach.
int32_t moduleAttachCount();
