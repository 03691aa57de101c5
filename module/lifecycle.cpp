// DllMain and the module-wide state: the thread-local slot that holds each
// thread's RedirectState, the attach count, and the sibling TIFF filter with
// its two entry points. This file is the only place that state lives; it is
// written only in DllMain, which the platform calls for one notification at a
// time, and only read elsewhere. The one exception is the record of the
// kernel's own file routines, which a delegation writes once (see below).
#include "module/lifecycle.h"

#include <stddef.h>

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

// The kernel's own file routines, as the first delegation that saw them
// found them. Written once, from whichever thread gets there first, and
// read by the redirect routines on any thread without a lock: each word is
// published with a release store (a compare-and-swap from null) and read
// with an acquire load, so a reader that sees the routine also sees
// whatever the kernel did before handing it over. On x86 both are plain
// moves, but the compiler may neither tear nor cache them.
KrnOpenFn kernelOpen;
KrnSeekFn kernelSeek;
KrnCloseFn kernelClose;

template <typename F>
void rememberOnce(F *word, F routine) {
    F expected = nullptr;
    if (routine != nullptr)
        __atomic_compare_exchange_n(word, &expected, routine, false, __ATOMIC_RELEASE,
                                    __ATOMIC_RELAXED);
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
    block->running = nullptr;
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

bool beginDelegation(Delegation *delegation) {
    if (attachCount <= 0 || runningDelegation() != nullptr)
        return false;
    delegation->lending = false;
    delegation->lentOut = false;
    delegation->state->running = delegation;
    return true;
}

void endDelegation(Delegation *delegation) { delegation->state->running = nullptr; }

Delegation *runningDelegation() {
    if (attachCount <= 0)
        return nullptr;
    RedirectState *block = static_cast<RedirectState *>(platformTlsGetValue(threadSlot));
    return block != nullptr ? block->running : nullptr;
}

void rememberKernelRoutines(KrnOpenFn open, KrnSeekFn seek, KrnCloseFn close) {
    rememberOnce(&kernelOpen, open);
    rememberOnce(&kernelSeek, seek);
    rememberOnce(&kernelClose, close);
}

namespace {
template <typename F>
F *slotAt(RedirectState *state, size_t offset) {
    return reinterpret_cast<F *>(reinterpret_cast<unsigned char *>(state) + offset);
}
}  // namespace

KrnOpenFn *openSlotOf(RedirectState *state) {
    return slotAt<KrnOpenFn>(state, offsetof(RedirectState, openSlot));
}
KrnSeekFn *seekSlotOf(RedirectState *state) {
    return slotAt<KrnSeekFn>(state, offsetof(RedirectState, seekSlot));
}
KrnCloseFn *closeSlotOf(RedirectState *state) {
    return slotAt<KrnCloseFn>(state, offsetof(RedirectState, closeSlot));
}

KrnOpenFn kernelOpenRoutine() { return __atomic_load_n(&kernelOpen, __ATOMIC_ACQUIRE); }
KrnSeekFn kernelSeekRoutine() { return __atomic_load_n(&kernelSeek, __ATOMIC_ACQUIRE); }
KrnCloseFn kernelCloseRoutine() { return __atomic_load_n(&kernelClose, __ATOMIC_ACQUIRE); }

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
