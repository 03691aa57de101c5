// Module-wide state kept by DllMain, and the calling thread's RedirectState.
#pragma once

#include "module/kernel.h"

// The per-thread block of the TIFF delegation: six words, in this order, 32
// bits each on the product's platform (24 bytes); natively the same six
// fields at the native widths (36 bytes with 64-bit routines). Nothing else
// lives in it: which delegation runs on the thread is the delegation's own
// business (preview/delegation.h). The block is laid out packed, so that it
// may stand at any address the kernel answers, an odd one included, since
// nothing promises that the kernel's blocks are aligned. The kernel reads and
// writes the three slots where they stand, and its blocks are sized for these
// six words: kernels see this layout; keep it.
struct __attribute__((packed)) RedirectState {
    int32_t fileHandle;      // the real file holding the TIFF section
    uint32_t sectionLength;  // bytes of the TIFF section
    uint32_t sectionOffset;  // where the TIFF section starts in the real file
    KrnOpenFn openSlot;      // traded with the kernel's open routine
    KrnSeekFn seekSlot;      // traded with the kernel's seek routine
    KrnCloseFn closeSlot;    // traded with the kernel's close routine
};
static_assert(sizeof(RedirectState) == 3 * 4 + 3 * sizeof(void *), "six fields, no more");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(RedirectState) == 24, "six 32-bit words");
#endif

// The sibling TIFF filter's entry points, or null.
FltInfoFn siblingInfoEntry();
FltLoadFn siblingLoadEntry();

// The calling thread's block, from krnAllocBlock(sizeof(RedirectState), 1);
// made on first use for a thread that has none, and freed at that thread's
// detach. Null when the module is not attached or the block cannot be made.
RedirectState *threadRedirectState();

// True while the module is attached (a process attach not yet matched by a
// process detach).
bool moduleAttached();

// For the tests only. Nothing in the module calls what follows, and the DLL
// does not export it (only the entry points of exports.def leave the DLL):
// it is here because it reads the lifecycle's own state, which has no other
// way out of lifecycle.cpp, and the tests link the module's objects.

// Process attaches not yet matched by a process detach.
int32_t moduleAttachCount();
