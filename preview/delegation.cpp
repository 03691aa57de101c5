// The TIFF delegation's own state (preview/delegation.h says what it holds).
//
// Module-wide, this file keeps the slot of the marks and the shared lock,
// written only from DllMain, and three records that any thread may write:
// the kernel's own routines (each written once, from null), the count of
// exchange steps under way and the count of exchanges in effect. Those are
// atomic words: a reader that sees a routine also sees what the kernel did
// before handing it over, and a waiter sees a step begin before the kernel's
// table changes and end after it changed back or settled.
#include "preview/delegation.h"

#include <stddef.h>

#include "module/platform.h"
#include "preview/redirect.h"

namespace {

uint32_t marksSlot = PLATFORM_TLS_OUT_OF_INDEXES;
PlatformProcessLock copiesLock;

KrnOpenFn kernelOpen;
KrnSeekFn kernelSeek;
KrnCloseFn kernelClose;

int32_t stepsUnderWay;      // exchange steps of this copy not yet settled
int32_t exchangesInEffect;  // this copy's exchanges not yet put back

template <typename F>
void rememberOnce(F *word, F routine) {
    F expected = nullptr;
    if (routine != nullptr)
        __atomic_compare_exchange_n(word, &expected, routine, false, __ATOMIC_RELEASE,
                                    __ATOMIC_RELAXED);
}

// The kernel's own routines, as the first exchange that took found them.
void rememberKernelRoutines(KrnOpenFn open, KrnSeekFn seek, KrnCloseFn close) {
    rememberOnce(&kernelOpen, open);
    rememberOnce(&kernelSeek, seek);
    rememberOnce(&kernelClose, close);
}

int32_t countOf(const int32_t *count) { return __atomic_load_n(count, __ATOMIC_SEQ_CST); }
void add(int32_t *count, int32_t by) { __atomic_add_fetch(count, by, __ATOMIC_SEQ_CST); }

template <typename F>
F *slotAt(RedirectState *state, size_t offset) {
    return reinterpret_cast<F *>(reinterpret_cast<unsigned char *>(state) + offset);
}

// The addresses of a block's three slots, as krnExchangeIo takes them. They
// are only ever handed to the kernel, which reads and writes them as the
// bytes of a block it handed out, at whatever address that stands.
KrnOpenFn *openSlotOf(RedirectState *state) {
    return slotAt<KrnOpenFn>(state, offsetof(RedirectState, openSlot));
}
KrnSeekFn *seekSlotOf(RedirectState *state) {
    return slotAt<KrnSeekFn>(state, offsetof(RedirectState, seekSlot));
}
KrnCloseFn *closeSlotOf(RedirectState *state) {
    return slotAt<KrnCloseFn>(state, offsetof(RedirectState, closeSlot));
}

// ---- whose routine ----------------------------------------------------------

// The name part of a full file name: what follows its last ':', backslash
// or '/'.
const char *namePart(const char *path) {
    const char *name = path;
    for (const char *at = path; *at != '\0'; ++at) {
        if (*at == ':' || *at == '\\' || *at == '/')
            name = at + 1;
    }
    return name;
}

// File names compared as the platform's loader compares them on Windows:
// letters in either case alike.
bool sameName(const char *a, const char *b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// True when `routine` is a redirect routine of a copy of this module loaded
// from another folder: it lies in a module file of this module's name. Only
// copies of the module ever hand the kernel routines of this module's file.
bool isOtherCopysRoutine(const void *routine) {
    char theirs[512], ours[512];
    const uint32_t theirLength = platformFileNameOfAddress(routine, theirs, sizeof theirs);
    if (theirLength == 0 || theirLength >= sizeof theirs)
        return false;
    const uint32_t ourLength =
        platformFileNameOfAddress(reinterpret_cast<const void *>(&embeddedOpen), ours, sizeof ours);
    if (ourLength == 0 || ourLength >= sizeof ours)
        return false;
    return sameName(namePart(theirs), namePart(ours));
}

enum Whose { OURS, ANOTHER_COPYS, THE_KERNELS };

template <typename F>
Whose whoseRoutine(F routine, F ourRoutine, F(*kernels)) {
    if (routine == ourRoutine)
        return OURS;
    if (routine != nullptr && routine == __atomic_load_n(kernels, __ATOMIC_ACQUIRE))
        return THE_KERNELS;
    return isOtherCopysRoutine(reinterpret_cast<const void *>(routine)) ? ANOTHER_COPYS
                                                                        : THE_KERNELS;
}

// ---- exchanges ----------------------------------------------------------------

void fillState(RedirectState *state, int32_t fileHandle, const EpsBinaryHeader &header) {
    state->fileHandle = fileHandle;
    state->sectionLength = header.tiffLength;
    state->sectionOffset = header.tiffOffset;
    state->openSlot = embeddedOpen;
    state->seekSlot = embeddedSeek;
    state->closeSlot = embeddedClose;
}

// Trades the kernel's routines and the block's slots; the same call again
// puts both back. Reads and writes stay the kernel's own throughout.
void exchangeRoutines(RedirectState *state) {
    krnExchangeIo(openSlotOf(state), nullptr, nullptr, seekSlotOf(state), closeSlotOf(state));
}

// After the exchange of a delegation, under the copies' lock: true when it
// took, every slot holding a routine of the kernel's. Otherwise the kernel
// keeps one table for the process and another delegation holds it, so the
// slots got redirect routines, and the exchange is undone at once. A slot
// that got this copy's own routine changed nothing in the kernel (it went in
// for itself) and is left alone; every other slot is traded back, which
// puts the other copy's routine back in the kernel's table. Nothing comes
// between the two exchanges but the redirect routines' calls, which wait.
bool exchangeTook(RedirectState *state) {
    const Whose open = whoseRoutine(state->openSlot, embeddedOpen, &kernelOpen);
    const Whose seek = whoseRoutine(state->seekSlot, embeddedSeek, &kernelSeek);
    const Whose close = whoseRoutine(state->closeSlot, embeddedClose, &kernelClose);
    if (open == THE_KERNELS && seek == THE_KERNELS && close == THE_KERNELS)
        return true;
    if (open != OURS || seek != OURS || close != OURS)
        krnExchangeIo(open == OURS ? nullptr : openSlotOf(state), nullptr, nullptr,
                      seek == OURS ? nullptr : seekSlotOf(state),
                      close == OURS ? nullptr : closeSlotOf(state));
    return false;
}

// How often a delegation tries again while another one holds the kernel's
// table. Bounded: the holder's rowSink may be waiting for this very thread.
const int kExchangeAttempts = 8;

// One attempt, under the copies' lock; true when the exchange took.
bool tryExchange(Delegation *delegation) {
    RedirectState *state = delegation->state;
    platformLockProcess(copiesLock);
    add(&stepsUnderWay, 1);
    exchangeRoutines(state);
    const bool took = exchangeTook(state);
    if (took) {
        rememberKernelRoutines(state->openSlot, state->seekSlot, state->closeSlot);
        add(&exchangesInEffect, 1);
        delegation->lending = true;
    }
    add(&stepsUnderWay, -1);
    platformUnlockProcess(copiesLock);
    return took;
}

template <typename F>
F displaced(F *kernels, F service) {
    // The step's thread is on its way and waits for no one here: each wait
    // ends when that exchange has returned and settled.
    while (countOf(&stepsUnderWay) > 0)
        platformYield();
    if (countOf(&exchangesInEffect) > 0) {
        F routine = __atomic_load_n(kernels, __ATOMIC_ACQUIRE);
        if (routine != nullptr)
            return routine;
    }
    return service;
}

}  // namespace

bool startDelegations() {
    // A mark points into a delegating call's frame only while the call
    // runs: there is nothing to give back when a thread ends.
    marksSlot = platformTlsAlloc(nullptr);
    if (marksSlot == PLATFORM_TLS_OUT_OF_INDEXES)
        return false;
    // Without the lock the module still attaches, as it does without a
    // sibling: only an attach's slot and block decide its result, and every
    // delegation of this copy is then refused (startLending).
    if (copiesLock == 0)
        copiesLock = platformOpenProcessLock();
    return true;
}

void stopDelegations(bool lastDetach) {
    if (marksSlot != PLATFORM_TLS_OUT_OF_INDEXES)
        platformTlsFree(marksSlot);
    marksSlot = PLATFORM_TLS_OUT_OF_INDEXES;
    if (lastDetach && copiesLock != 0) {
        platformCloseProcessLock(copiesLock);
        copiesLock = 0;
    }
}

Delegation *runningDelegation() {
    if (!moduleAttached())
        return nullptr;
    return static_cast<Delegation *>(platformTlsGetValue(marksSlot));
}

bool beginDelegation(Delegation *delegation) {
    if (!moduleAttached() || runningDelegation() != nullptr)
        return false;
    delegation->lending = false;
    return platformTlsSetValue(marksSlot, delegation) != 0;
}

void endDelegation(Delegation *) { platformTlsSetValue(marksSlot, nullptr); }

LendOutcome startLending(Delegation *delegation, int32_t fileHandle,
                         const EpsBinaryHeader &header) {
    if (!beginDelegation(delegation))
        return NOT_MARKED;
    if (copiesLock == 0) {
        endDelegation(delegation);
        return HELD_ELSEWHERE;
    }
    for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
        if (attempt > 0)
            platformYield();
        fillState(delegation->state, fileHandle, header);
        if (tryExchange(delegation))
            return LENT;
    }
    endDelegation(delegation);
    return HELD_ELSEWHERE;
}

void stopLending(Delegation *delegation) {
    delegation->lending = false;
    // A delegation never runs inside another, so the block is still this
    // one's: its slots hold the routines to put back.
    platformLockProcess(copiesLock);
    add(&stepsUnderWay, 1);
    exchangeRoutines(delegation->state);
    add(&exchangesInEffect, -1);
    add(&stepsUnderWay, -1);
    platformUnlockProcess(copiesLock);
    endDelegation(delegation);
}

KrnOpenFn displacedOpen() { return displaced(&kernelOpen, static_cast<KrnOpenFn>(krnOpen)); }
KrnSeekFn displacedSeek() { return displaced(&kernelSeek, static_cast<KrnSeekFn>(krnSeek)); }
KrnCloseFn displacedClose() { return displaced(&kernelClose, static_cast<KrnCloseFn>(krnClose)); }
