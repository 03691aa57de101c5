// DllMain and the module-wide state: the thread-local slot that holds each
// thread's RedirectState, the attach count, and the sibling TIFF filter with
// its two entry points. This file is the only place that state lives; it is
// written only in DllMain, which the platform calls for one notification at a
// time, and only read elsewhere.
#include "module/lifecycle.h"

#include "module/platform.h"
#include "module/sibling_path.h"

namespace {

int32_t attachCount;
uint32_t threadSlot;
PlatformModule siblingModule;
FltInfoFn siblingInfo;
FltLoadFn siblingLoad;

// A load result below this is an error number, not a module.
const PlatformModule kFirstModuleHandle = 32;

// While a delegation runs on a thread, its slot holds the Delegation record,
// marked by the low bit, in place of the block; the record leads back to the
// block. So the thread's whole state stays in its one slot and the block
// keeps its six words. Blocks and records are word-aligned: their low bit is
// always clear.
const uintptr_t kDelegationMark = 1;

bool isDelegation(void *value) { return ((uintptr_t)value & kDelegationMark) != 0; }

Delegation *delegationIn(void *value) {
    return reinterpret_cast<Delegation *>((uintptr_t)value & ~kDelegationMark);
}

// The block a slot value stands for: the value itself, or the block of the
// delegation it marks.
RedirectState *blockIn(void *value) {
    if (isDelegation(value))
        return delegationIn(value)->state;
    return static_cast<RedirectState *>(value);
}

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
    uint32_t previousMode = platformSetErrorMode(PLATFORM_SEM_FAILCRITICALERRORS |
                                                 PLATFORM_SEM_NOOPENFILEERRORBOX);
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
void threadEnded(void *value) { krnFree(blockIn(value)); }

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
    void *block = blockIn(platformTlsGetValue(threadSlot));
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
    RedirectState *block = blockIn(platformTlsGetValue(threadSlot));
    if (block != nullptr)
        return block;
    // A thread that was running before the module was attached, or whose
    // block could not be made at its attach: it gets one now, and gives it
    // back at its thread detach like any other.
    return makeBlockInSlot();
}

bool beginDelegation(Delegation *delegation) {
    if (attachCount <= 0 || runningDelegation() != nullptr)
        return false;
    void *marked = reinterpret_cast<void *>((uintptr_t)delegation | kDelegationMark);
    return platformTlsSetValue(threadSlot, marked) != 0;
}

void endDelegation(Delegation *delegation) { platformTlsSetValue(threadSlot, delegation->state); }

const Delegation *runningDelegation() {
    if (attachCount <= 0)
        return nullptr;
    void *value = platformTlsGetValue(threadSlot);
    return isDelegation(value) ? delegationIn(value) : nullptr;
}

extern "C" int32_t VX_CALL DllMain(void *instance, uint32_t reason, void *) {
    switch (reason) {
    case DLL_REASON_PROCESS_ATTACH:
        // The platform sends one process attach per process; a second one,
        // from a host that calls DllMain itself, makes a slot of its own in
        // threadSlot. The first slot, and the block the attaching thread
        // holds in it, are then out of the module's reach and never given
        // back, and both process detaches work on the latest slot.
        if (!makeThreadBlock(true))
            return 0;
        if (attachCount == 0)
            loadSiblingFilter(instance);
        ++attachCount;
        return 1;
    case DLL_REASON_PROCESS_DETACH:
        --attachCount;
        if (attachCount == 0)
            unloadSiblingFilter();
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
