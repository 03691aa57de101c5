// Test controls of the stand-in kernel. They exist in the stand-in only, are
// exported by name, and are inert until a test sets them. None of this is
// ever linked into the module.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Allocation: make the n-th krnAlloc/krnAllocBlock from now fail (1 = the
// next one); 0 switches the failure off. Counts both entries.
void kctlFailAllocation(int32_t nth);
int32_t kctlLiveBlocks(void);       // blocks handed out and not yet freed
int32_t kctlAllocationCount(void);  // allocations attempted since kctlReset
uint32_t kctlLastAllocSize(void);   // size asked by the latest krnAlloc/krnAllocBlock
int32_t kctlNullFrees(void);        // krnFree calls given a null block since kctlReset
// Last krnAllocBlock arguments, for checking what the module asks for.
void kctlLastAllocBlock(uint32_t *size, uint32_t *count);
// krnAllocBlock calls whose arguments were not those of a thread's block of
// six words, (24, 1) in 32 bits (36 with 64-bit routines), since the kernel
// was loaded; never reset.
int32_t kctlStrayBlockRequests(void);
// 1: every krnAllocBlock from now answers an odd address (the block is as
// usable as any); 0 (the default) off.
void kctlOddBlocks(int32_t on);
// 0 to 255: every block krnAlloc/krnAllocBlock hands out from now has all
// its bytes set to it, so that a test can tell a byte nobody wrote from one
// that was written (two runs, two fill bytes, the same rows); -1 (the
// default) leaves them as the C library's allocator does.
void kctlFillNewBlocks(int32_t byte);

// Handles.
int32_t kctlOpenHandles(void);       // handles from krnOpen not yet closed
int32_t kctlIsOpen(int32_t handle);  // 1 when the handle is open

// Short writes: after n more bytes every krnWrite writes only what still
// fits under the budget (possibly nothing). -1 switches it off.
void kctlShortWritesAfter(int64_t bytes);
// Reads end: after n more bytes every krnRead returns what still fits under
// the budget, then 0. -1 switches it off.
void kctlReadsEndAfter(int64_t bytes);
// Opens fail: the n-th krnOpen from now (1 = the next) returns -1; 0 = off.
void kctlFailOpen(int32_t nth);

// Bitmap service bookkeeping.
struct KctlBitmapCalls {
    int32_t initCount;  // krnInitBitmap calls
    void *initBitmap;   // last arguments of krnInitBitmap
    int32_t initWidth, initHeight, initBitsPerPixel;
    int32_t paletteChangedCount;  // krnPaletteChanged calls
    void *paletteChangedBitmap;   // its last argument
};
void kctlBitmapCalls(struct KctlBitmapCalls *out);
// Puts the books back as `calls` gives them: for a host that makes bitmap
// calls of its own in the middle of a load whose calls are being looked at.
void kctlPutBitmapCalls(const struct KctlBitmapCalls *calls);

// The order of releases: with kctlRecordReleases(1) every krnFree of a
// live block and every close of an open handle is written down (the list
// starts empty); 0 stops and empties it. kctlReleases copies up to `most`
// entries, oldest first, and answers how many there are.
enum { KCTL_RELEASE_FREE = 1, KCTL_RELEASE_CLOSE = 2 };
struct KctlRelease {
    int32_t kind;
    uint32_t size;   // KCTL_RELEASE_FREE: the block's size as it was asked for
    int32_t handle;  // KCTL_RELEASE_CLOSE: the handle
};
void kctlRecordReleases(int32_t on);
int32_t kctlReleases(struct KctlRelease *out, int32_t most);

// Kernel calls made so far (every krn* entry), for bounding work in fuzzing.
int64_t kctlCallCount(void);

// 1 when the calling thread's file routines are the kernel's own.
int32_t kctlRoutinesAreOwn(void);

// The reach of krnExchangeIo: 0 (the default) trades the calling thread's
// routines only; 1 trades one table that every thread's calls go through,
// as a kernel may do. Switch it only while nothing is exchanged.
void kctlProcessWideExchange(int32_t on);
// Every krnExchangeIo from now sleeps this many microseconds, as a slow
// kernel's may; 0 (the default) off. kctlSlowExchangePlace says where: after
// it has traded every routine and before it returns (the default: the other
// threads of a process-wide table already reach the routines traded in
// while the exchanging thread still waits for its answer), or half-way,
// between the open routine and the others.
void kctlSlowExchange(int32_t microseconds);
enum { KCTL_SLOW_AFTER_TRADES = 0, KCTL_SLOW_HALF_WAY = 1 };
void kctlSlowExchangePlace(int32_t place);

// In-memory files: a name that starts with "mem:" never touches the disk.
// kctlMemFileSet copies the bytes in (replacing any earlier content);
// kctlMemFileGet gives the current bytes (valid until the file changes).
// kctlMemFileView serves caller-owned bytes without copying; the caller
// keeps them alive while the name is in use.
void kctlMemFileSet(const char *name, const void *data, uint32_t size);
void kctlMemFileView(const char *name, const void *data, uint32_t size);
int32_t kctlMemFileGet(const char *name, const void **data, uint32_t *size);
void kctlMemFileRemove(const char *name);

// Every control back to inert, counters to 0 (live blocks and open handles
// are not reset: they are facts, not settings).
void kctlReset(void);

#ifdef __cplusplus
}
#endif
