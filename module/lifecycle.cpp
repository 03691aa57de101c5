// DllMain and the module-wide state: the thread-local slot that holds each
// thread's RedirectState, the attach count, and the sibling TIFF filter with
// its two entry points. This file is the only place that state lives; it is
// written only in DllMain, which the platform calls for one notification at a
// time, and only read elsewhere. What only the TIFF delegation uses is the
// delegation's own (preview/delegation.cpp); DllMain starts and stops it.
#include "module/lifecycle.h"

#include <stddef.h>

#include "module/platform.h"
#include "module/sibling_path.h"
#include "preview/delegation.h"

namespace {

int32_t attachCount;
uint32_t threadSlot;
PlatformModule siblingModule;
FltInfoFn siblingInfo;
FltLoadFn siblingLoad;

// A load result below this is an error number, not a module.
const PlatformModule kFirstModuleHandle = 32;

void unloadSiblingFilter() {
    if (siblingModule == 0)
        return;
    platformFreeLibrary(siblingModule);
    siblingModule = 0;
    siblingInfo = nullptr;
    siblingLoad = nullptr;
}

void loadSiblingFilter(void *instance) {
    char path[SIBLING_PATH_SIZE];
    // Without this module's full name there is no directory to look in, and
    // a bare name would be found wherever the search path leads: no sibling.
    uint32_t length = platformModuleFileName(instance, path, SIBLING_PATH_SIZE);
    if (length == 0 || length >= SIBLING_PATH_SIZE)
        return;
    path[length] = '\0';
    if (!makeSiblingPath(path, SIBLING_PATH_SIZE))
        return;

    // No message box for a missing file or a critical error while looking.
    uint32_t previousMode =
        platformSetErrorMode(PLATFORM_SEM_FAILCRITICALERRORS | PLATFORM_SEM_NOOPENFILEERRORBOX);
    siblingModule = platformLoadLibrary(path);
    platformSetErrorMode(previousMode);

    if (siblingModule < kFirstModuleHandle) {
        siblingModule = 0;
        return;
    }
    siblingInfo = reinterpret_cast<FltInfoFn>(platformProcAddress(siblingModule, "fltInfo"));
    siblingLoad = reinterpret_cast<FltLoadFn>(platformProcAddress(siblingModule, "fltLoad"));
}

// A new block in the calling thread's value of the slot; null, with nothing
// kept, when the block cannot be made or set.
RedirectState *makeBlockInSlot() {
    RedirectState *block = static_cast<RedirectState *>(krnAllocBlock(sizeof(RedirectState), 1));
    if (block == nullptr)
        return nullptr;
    if (!platformTlsSetValue(threadSlot, block)) {
        krnFree(block);
        return nullptr;
    }
    return block;
}

// A thread's end where the platform sends no thread detach.
void threadEnded(void *value) { krnFree(value); }

int32_t makeThreadBlock(bool withSlot) {
    if (withSlot) {
        threadSlot = platformTlsAlloc(threadEnded);
        if (threadSlot == PLATFORM_TLS_OUT_OF_INDEXES)
            return 0;
    }
    return makeBlockInSlot() != nullptr ? 1 : 0;
}

void freeThreadBlock(bool withSlot) {
    // A thread that never got a block has nothing to give back.
    void *block = platformTlsGetValue(threadSlot);
    if (block != nullptr) {
        platformTlsSetValue(threadSlot, nullptr);
        krnFree(block);
    }
    if (withSlot)
        platformTlsFree(threadSlot);
}

}  // namespace

FltInfoFn siblingInfoEntry() { return siblingInfo; }
FltLoadFn siblingLoadEntry() { return siblingLoad; }

RedirectState *threadRedirectState() {
    // Before the first process attach there is no slot of this module's.
    if (attachCount <= 0)
        return nullptr;
    RedirectState *block = static_cast<RedirectState *>(platformTlsGetValue(threadSlot));
    if (block != nullptr)
        return block;
    // A thread that was running before the module was attached, or whose
    // block could not be made at its attach: it gets one now, and gives it
    // back at its thread detach like any other.
    return makeBlockInSlot();
}

bool moduleAttached() { return attachCount > 0; }

extern "C" int32_t VX_CALL DllMain(void *instance, uint32_t reason, void *) {
    switch (reason) {
    case DLL_REASON_PROCESS_ATTACH:
        // The platform sends one process attach per process; a second one,
        // from a host that calls DllMain itself, makes a slot of its own in
        // threadSlot. The first slot, and the block the attaching thread
        // holds in it, are then out of the module's reach and never given
        // back, and both process detaches work on the latest slot. The
        // delegation's own slot is made first and, like the block's, kept
        // when the attach goes no further; the block's slot is the last one
        // an attach makes.
        if (!startDelegations()) {
            // No slot for the delegation: the attach fails as it does
            // without one for the block, and leaves none in threadSlot.
            threadSlot = PLATFORM_TLS_OUT_OF_INDEXES;
            return 0;
        }
        if (!makeThreadBlock(true)) {
            // Without a slot for the block nothing of the attach is kept.
            if (threadSlot == PLATFORM_TLS_OUT_OF_INDEXES)
                stopDelegations(attachCount == 0);
            return 0;
        }
        if (attachCount == 0)
            loadSiblingFilter(instance);
        ++attachCount;
        return 1;
    case DLL_REASON_PROCESS_DETACH:
        --attachCount;
        if (attachCount == 0)
            unloadSiblingFilter();
        stopDelegations(attachCount == 0);
        freeThreadBlock(true);
        return 1;
    case DLL_REASON_THREAD_ATTACH:
        return makeThreadBlock(false);
    case DLL_REASON_THREAD_DETACH:
        freeThreadBlock(false);
        return 1;
    default:
        return 1;
    }
}

// For the tests only (lifecycle.h).
int32_t moduleAttachCount() { return attachCount; }
