// The test controls (kernel_control.h): they set the faults the jobs inject
// and read the books the jobs keep.
#include "kernel_private.h"

using namespace standin;

extern "C" {

// Zero and below both store 0, the value kctlReset puts back, so a job can withdraw this one fault
// without a full reset.
void kctlFailAllocation(int32_t nth) { g_allocation.failIn = nth > 0 ? nth : 0; }
int32_t kctlLiveBlocks(void) { return g_allocation.live.load(); }
int32_t kctlAllocationCount(void) { return g_allocation.attempts.load(); }
int32_t kctlNullFrees(void) { return g_allocation.nullFrees.load(); }
uint32_t kctlLastAllocSize(void) {
    // The size is kept in 64 bits and capped here, not cut: a request of 0x100000010 bytes reports
    // 0xffffffff, where a plain cast would report a harmless-looking 0x10.
    uint64_t n = g_allocation.lastSize.load();
    return n > 0xffffffffu ? 0xffffffffu : (uint32_t)n;
}
void kctlLastAllocBlock(uint32_t *size, uint32_t *count) {
    if (size)
        *size = g_allocation.lastBlockSize.load();
    if (count)
        *count = g_allocation.lastBlockCount.load();
}

int32_t kctlStrayBlockRequests(void) { return g_allocation.strayBlockRequests.load(); }

int32_t kctlOpenHandles(void) { return g_files.openHandles.load(); }
int32_t kctlIsOpen(int32_t handle) {
    // The lookup runs under the handle mutex, and the answer holds only for that moment, since the
    // lock is gone on return.
    std::lock_guard<std::mutex> lock(g_handleMutex);
    return lookup(handle) ? 1 : 0;
}
void kctlShortWritesAfter(int64_t bytes) { g_files.writeBudget = bytes < 0 ? -1 : bytes; }
void kctlReadsEndAfter(int64_t bytes) {
    // A budget of 0 is a real one, so "no budget" needs -1, and the separate flag tells the two
    // apart: 0 stores 0 with the flag 1, -5 stores -1 with the flag 0.
    g_files.readBudget = bytes < 0 ? -1 : bytes;
    g_files.readBudgetOn = bytes < 0 ? 0 : 1;
}
void kctlFailOpen(int32_t nth) { g_files.failOpenIn = nth > 0 ? nth : 0; }

void kctlBitmapCalls(KctlBitmapCalls *out) {
    if (out)
        *out = bitmapCalls();
}
void kctlPutBitmapCalls(const KctlBitmapCalls *calls) {
    if (calls)
        putBitmapCalls(*calls);
}

int64_t kctlCallCount(void) { return callCount(); }

void kctlRecordReleases(int32_t on) { recordReleases(on != 0); }
int32_t kctlReleases(KctlRelease *out, int32_t most) { return releasesSoFar(out, most); }

// Answers for the table in use: the shared one when the exchange is process-wide, else the calling
// thread's, so a job must ask on the thread it wants to know about.
int32_t kctlRoutinesAreOwn(void) { return routinesAreOwn() ? 1 : 0; }
void kctlProcessWideExchange(int32_t on) { setProcessWide(on != 0); }
void kctlSlowExchange(int32_t microseconds) { setSlowExchange(microseconds); }
void kctlSlowExchangePlace(int32_t place) { setSlowExchangePlace(place); }
void kctlOddBlocks(int32_t on) { g_allocation.oddBlocks = on ? 1 : 0; }
void kctlFillNewBlocks(int32_t byte) {
    // 0 is a usable fill byte, so off is -1; a number such as 256 turns the fill off and does not
    // wrap to 0.
    g_allocation.fillByte = byte >= 0 && byte <= 255 ? byte : -1;
}

void kctlMemFileSet(const char *name, const void *data, uint32_t size) {
    setMemoryFile(name, data, size);
}
void kctlMemFileView(const char *name, const void *data, uint32_t size) {
    viewMemoryFile(name, data, size);
}
int32_t kctlMemFileGet(const char *name, const void **data, uint32_t *size) {
    return getMemoryFile(name, data, size) ? 1 : 0;
}
void kctlMemFileRemove(const char *name) { removeMemoryFile(name); }

// Puts the injected faults and switches back and clears some of the counts. Live blocks, open
// handles, the last sizes asked for and the memory files are not touched, so a job that compares
// those takes its own reading first.
void kctlReset(void) {
    g_allocation.failIn = 0;
    g_files.failOpenIn = 0;
    g_files.writeBudget = -1;
    g_files.readBudget = -1;
    g_files.readBudgetOn = 0;
    g_allocation.attempts = 0;
    g_allocation.nullFrees = 0;
    g_files.deferredWriteFailures = 0;
    // Only the choice of table goes back. Routines traded into the shared table stay there and are
    // met again when process-wide exchange is next switched on.
    setProcessWide(false);
    setSlowExchange(0);
    setSlowExchangePlace(KCTL_SLOW_AFTER_TRADES);
    recordReleases(false);
    g_allocation.oddBlocks = 0;
    g_allocation.fillByte = -1;
    forgetBitmapCalls();
}

}  // extern "C"
