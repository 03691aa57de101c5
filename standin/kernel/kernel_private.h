// What the stand-in kernel's own files share: the handle table, each job's
// entry points, and the books the test controls read and set. Nothing
// outside standin/kernel includes it.
//
//   entry_table.cpp     the exported krn* services: count the call, hand it on
//   allocator.cpp       blocks, their books and injected failures
//   handles.cpp         the handle table and the kernel's own file routines
//   memory_files.cpp    "mem:" files, which never touch the disk
//   disk_files.cpp      buffered disk files and descriptors a host bound
//   stream_files.cpp    streams a host serves, read once in order
//   byte_copy.cpp       the copies between files' bytes and callers'
//   routine_exchange.cpp  krnExchangeIo, per thread or for the process
//   bitmaps.cpp         the bitmap services and their books
//   release_log.cpp     the order of frees and closes, for tests
//   test_controls.cpp   kctl*, kernel_control.h
//   host_services.cpp   khost*, host_services.h
#pragma once

#include "kernel_control.h"
#include "module/kernel.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdint.h>

// The shared library's dynamic symbols are the services and controls
// alone, as the Windows export table (made from the .def files) is.
#ifdef _WIN32
#define KRN_PRIVATE
#else
#define KRN_PRIVATE __attribute__((visibility("hidden")))
#endif

namespace standin KRN_PRIVATE {

// Counts down to the call that is to fail: true for the n-th call after the
// countdown was set to n, and for no other.
inline bool failThisOne(std::atomic<int32_t> &countdown) {
    int32_t n = countdown.load();
    while (n > 0) {
        if (countdown.compare_exchange_weak(n, n - 1))
            return n == 1;
    }
    return false;
}

// ---- allocator.cpp ----------------------------------------------------------

struct AllocationBooks {
    std::atomic<int32_t> live{0};
    std::atomic<int32_t> attempts{0};
    std::atomic<int32_t> failIn{0};  // n-th allocation from now fails; 0 off
    std::atomic<int32_t> nullFrees{0};
    std::atomic<uint64_t> lastSize{0};
    std::atomic<uint32_t> lastBlockSize{0}, lastBlockCount{0};
    std::atomic<int32_t> strayBlockRequests{0};  // krnAllocBlock other than the thread block
    std::atomic<int32_t> oddBlocks{0};           // krnAllocBlock answers odd addresses
    std::atomic<int32_t> fillByte{-1};           // every new block's bytes; -1: as malloc left them
};
extern AllocationBooks g_allocation;

void *allocate(uint64_t size);
void *allocateBlock(uint32_t size, uint32_t count);
void releaseBlock(void *block);

// ---- handles.cpp ------------------------------------------------------------

enum { BUFFER_SIZE = 1 << 16, MAX_HANDLES = 1024 };

struct MemFile;
struct StreamFile;

struct Handle {
    bool inUse = false;
    bool writable = false;
    MemFile *mem = nullptr;        // memory file, or null for a disk file
    StreamFile *stream = nullptr;  // a host's stream, or null
    int fd = -1;
    int64_t pos = 0;  // logical position
    // Where the descriptor stands, counted from fdBase (0 but for a host's
    // descriptor); -1 when not known. A descriptor whose offset others share
    // (a host's file) is never known to stand anywhere.
    int64_t fdAt = 0;
    int64_t fdBase = 0;
    bool sharedOffset = false;
    bool appending = false;  // every write goes to the end, wherever fdAt says
    // Disk buffer: either read-ahead (dirty == false) or pending writes.
    unsigned char *buf = nullptr;
    int64_t bufStart = 0;  // file offset of buf[0]
    uint32_t bufLen = 0;   // valid (read) or pending (write) bytes
    bool dirty = false;
    // Read window: the bytes from the logical position on that a read can
    // take without any bookkeeping. Empty whenever it is not known to be
    // exact; every slow path puts it right again.
    const unsigned char *rcur = nullptr;
    const unsigned char *rend = nullptr;
};

extern std::mutex g_handleMutex;
extern Handle g_handles[MAX_HANDLES];

struct FileBooks {
    std::atomic<int32_t> openHandles{0};
    std::atomic<int32_t> failOpenIn{0};
    std::atomic<int64_t> writeBudget{-1};  // bytes still written in full; -1 off
    std::atomic<int64_t> readBudget{-1};   // bytes still read; -1 off
    std::atomic<int32_t> readBudgetOn{0};  // the budget is set: the one-byte path steps aside
    // Writes taken into a buffer that the disk refused later (disk_files.cpp).
    std::atomic<int32_t> deferredWriteFailures{0};
    // Reads of a memory file that came short and seeks from its end: a
    // reader that saw neither saw no more of the file than it read
    // (host_services.h).
    std::atomic<int32_t> memoryEndsSeen{0};
};
extern FileBooks g_files;

Handle *lookup(int32_t h);

int32_t VX_CALL ownOpen(const char *name, int32_t flags, int32_t mode);
int32_t VX_CALL ownRead(int32_t h, void *buffer, uint32_t count);
int32_t VX_CALL ownWrite(int32_t h, const void *buffer, uint32_t count);
int32_t VX_CALL ownSeek(int32_t h, int32_t offset, int32_t origin);
int32_t VX_CALL ownClose(int32_t h);

// ---- memory_files.cpp -------------------------------------------------------

bool isMemName(const char *name);
// The file of that name, made when `flags` create it and emptied when they
// truncate; null when there is none to open.
MemFile *openMemory(const char *name, int32_t flags);
// A handle on the file counts while it is open. Called with g_handleMutex
// held.
void attachMemory(Handle *f);
void detachMemory(Handle *f);
// The handle's window onto the file from its position; empty at the end.
void memoryWindow(Handle *f);
uint32_t memorySize(const Handle *f);
uint32_t readMemory(Handle *f, unsigned char *out, uint32_t count);
// -1 when the file would pass 2^31 - 1 bytes.
int32_t writeMemory(Handle *f, const unsigned char *in, uint32_t count);

void setMemoryFile(const char *name, const void *data, uint32_t size);
void viewMemoryFile(const char *name, const void *data, uint32_t size);
bool getMemoryFile(const char *name, const void **data, uint32_t *size);
void removeMemoryFile(const char *name);

// ---- stream_files.cpp -------------------------------------------------------

// The stream of that name for one reading handle; null when none is served
// (`served` false) or it is open already or not to be read.
StreamFile *openStream(const char *name, int32_t flags, bool &served);
void closeStream(Handle *f);
// The handle's window onto what the stream holds from its position.
void streamWindow(Handle *f);
uint32_t readStream(Handle *f, unsigned char *out, uint32_t count);
void serveStream(const char *name, const void *head, uint32_t headSize, int fd);
// The system's reason that stopped reading the stream, 0 when none did.
int32_t endStream(const char *name);

// ---- byte_copy.cpp ----------------------------------------------------------

// memcpy's contract, at the machine's pace for the long copies of reads.
void copyBytes(void *to, const void *from, size_t n);

// ---- disk_files.cpp ---------------------------------------------------------

// Fills in the descriptor and buffer of `f`; false (and nothing held) when
// the file cannot be had.
bool openDisk(const char *name, int32_t flags, int32_t mode, Handle *f);
// Gives back what openDisk took, for a handle that never came to be.
void abandonDisk(Handle *f);
// The handle's window onto its read-ahead; empty while writes are pending.
void diskWindow(Handle *f);
uint32_t readDisk(Handle *f, unsigned char *out, uint32_t count);
int32_t writeDisk(Handle *f, const unsigned char *in, uint32_t count);
// The file's size, counted from the handle's base; false when the system
// cannot tell.
bool diskEnd(Handle *f, int64_t &end);
// 0, or -1 when pending writes or the descriptor could not be closed.
int32_t closeDisk(Handle *f);

// The common write, a line that fits behind the pending bytes of a disk
// file's buffer: copied in, and nothing else to do. False, with nothing
// done, for every other write (writeDisk takes those).
inline bool appendToPending(Handle *f, const void *in, uint32_t count) {
    if (!f->dirty || count >= BUFFER_SIZE - f->bufLen || f->bufStart + f->bufLen != f->pos)
        return false;
    unsigned char *to = f->buf + f->bufLen;
    f->bufLen += count;
    f->pos += count;
    std::memcpy(to, in, count);
    return true;
}

bool bindDescriptor(const char *name, int fd, bool seeks);
void unbindDescriptor(const char *name);
int32_t takeSystemError();

// ---- routine_exchange.cpp ---------------------------------------------------

// Threads (or the process-wide table) whose routines are not the kernel's own.
extern std::atomic<int32_t> g_exchangedThreads;

// While nothing is exchanged, the routines are the kernel's own and no
// table is consulted at all.
inline bool anyExchanged() { return g_exchangedThreads.load(std::memory_order_relaxed) != 0; }

KrnOpenFn currentOpen();
KrnReadFn currentRead();
KrnWriteFn currentWrite();
KrnSeekFn currentSeek();
KrnCloseFn currentClose();
// The slots as the addresses of their bytes: they may stand at any address.
int32_t exchangeRoutines(void *openSlot, void *readSlot, void *writeSlot, void *seekSlot,
                         void *closeSlot);
bool routinesAreOwn();
void setProcessWide(bool on);
void setSlowExchange(int32_t microseconds);
void setSlowExchangePlace(int32_t place);

// ---- bitmaps.cpp ------------------------------------------------------------

int32_t initBitmap(Bitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
int32_t paletteChanged(Bitmap *bitmap);
KctlBitmapCalls bitmapCalls();
void putBitmapCalls(const KctlBitmapCalls &calls);
void forgetBitmapCalls();

// ---- release_log.cpp --------------------------------------------------------

// A block of `size` bytes freed (KCTL_RELEASE_FREE) or a handle closed
// (KCTL_RELEASE_CLOSE), written down while a test records.
void noteRelease(int32_t kind, uint64_t size, int32_t handle);
void recordReleases(bool on);
int32_t releasesSoFar(KctlRelease *out, int32_t most);

// ---- entry_table.cpp --------------------------------------------------------

int64_t callCount();

}  // namespace standin
