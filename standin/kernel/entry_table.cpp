// The kernel's services as the module imports them (by number, from
// module/kernel_imports.def): each counts the call and hands it to the job
// that serves it. The file services go through the routines krnExchangeIo
// last put in place, the kernel's own while nothing is exchanged.
#include "kernel_private.h"

using namespace standin;

namespace {

// Word-sized, so that counting stays a plain load and store on 32-bit too.
std::atomic<uintptr_t> g_calls{0};

// A plain load and store rather than a locked add: the count is exact for a
// single thread (the fuzzers) and costs next to nothing on the one-byte reads
// of the scan; concurrent callers may lose counts, which nothing relies on.
inline void countCall() {
    g_calls.store(g_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Everything but a one-byte read served from the window.
__attribute__((noinline)) int32_t readSlowly(int32_t handle, void *buffer, uint32_t count) {
    if (!anyExchanged())
        return ownRead(handle, buffer, count);
    return currentRead()(handle, buffer, count);
}

}  // namespace

int64_t standin::callCount() { return (int64_t)g_calls.load(); }

extern "C" {

int32_t VX_CALL krnOpen(const char *fileName, int32_t flags, int32_t mode) {
    countCall();
    if (!anyExchanged())
        return ownOpen(fileName, flags, mode);
    return currentOpen()(fileName, flags, mode);
}

int32_t VX_CALL krnRead(int32_t handle, void *buffer, uint32_t count) {
    countCall();
    // The scan reads one byte per call: serve it from the window, with
    // nothing to save and restore on the way.
    if (count == 1 && (uint32_t)handle < MAX_HANDLES && buffer &&
        !g_files.readBudgetOn.load(std::memory_order_relaxed) && !anyExchanged()) {
        Handle &f = g_handles[handle];
        const unsigned char *p = f.rcur;
        if (p < f.rend) {
            f.rcur = p + 1;
            f.pos++;
            *static_cast<unsigned char *>(buffer) = *p;
            return 1;
        }
    }
    return readSlowly(handle, buffer, count);
}

int32_t VX_CALL krnWrite(int32_t handle, const void *buffer, uint32_t count) {
    countCall();
    // The writer hands over one line a call: one that fits behind the
    // pending bytes goes straight in (a pending run means an open, writable
    // disk file whose read window is empty).
    if (!anyExchanged()) {
        if ((uint32_t)handle < MAX_HANDLES && buffer &&
            g_files.writeBudget.load(std::memory_order_relaxed) < 0 &&
            appendToPending(&g_handles[handle], buffer, count))
            return (int32_t)count;
        return ownWrite(handle, buffer, count);
    }
    return currentWrite()(handle, buffer, count);
}

int32_t VX_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    countCall();
    if (!anyExchanged())
        return ownSeek(handle, offset, origin);
    return currentSeek()(handle, offset, origin);
}

int32_t VX_CALL krnClose(int32_t handle) {
    countCall();
    if (!anyExchanged())
        return ownClose(handle);
    return currentClose()(handle);
}

void *VX_CALL krnAlloc(uint32_t size) {
    countCall();
    return allocate(size);
}

void *VX_CALL krnAllocBlock(uint32_t size, uint32_t count) {
    countCall();
    return allocateBlock(size, count);
}

void VX_CALL krnFree(void *block) {
    countCall();
    releaseBlock(block);
}

int32_t VX_CALL krnExchangeIo(KrnOpenFn *openSlot, KrnReadFn *readSlot, KrnWriteFn *writeSlot,
                              KrnSeekFn *seekSlot, KrnCloseFn *closeSlot) {
    countCall();
    return exchangeRoutines(openSlot, readSlot, writeSlot, seekSlot, closeSlot);
}

int32_t VX_CALL krnInitBitmap(Bitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    countCall();
    return initBitmap(bitmap, width, height, bitsPerPixel);
}

int32_t VX_CALL krnPaletteChanged(Bitmap *bitmap) {
    countCall();
    return paletteChanged(bitmap);
}

}  // extern "C"
