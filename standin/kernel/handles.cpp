// The handle table and the kernel's own file routines: what a handle is,
// the test controls' budgets and failures, then the memory or disk file
// behind the handle does the transfer.
#include "kernel_private.h"

namespace standin {

FileBooks g_files;
std::mutex g_handleMutex;
Handle g_handles[MAX_HANDLES];

namespace {

// Takes up to `want` bytes from a budget; returns how many may pass.
uint32_t takeBudget(std::atomic<int64_t> &budget, uint32_t want) {
    int64_t left = budget.load(std::memory_order_relaxed);
    if (left < 0)
        return want;
    for (;;) {
        int64_t grant = left < (int64_t)want ? left : (int64_t)want;
        if (budget.compare_exchange_weak(left, left - grant))
            return (uint32_t)grant;
        if (left < 0)
            return want;
    }
}

void syncWindow(Handle *f) {
    f->rcur = f->rend = nullptr;
    if (f->mem)
        memoryWindow(f);
    else if (f->stream)
        streamWindow(f);
    else
        diskWindow(f);
}

}  // namespace

Handle *lookup(int32_t h) {
    if (h < 0 || h >= MAX_HANDLES || !g_handles[h].inUse)
        return nullptr;
    return &g_handles[h];
}

int32_t VX_CALL ownOpen(const char *name, int32_t flags, int32_t mode) {
    if (!name || failThisOne(g_files.failOpenIn))
        return -1;
    Handle opened;
    opened.writable = (flags & KRN_O_ACCESS) != KRN_O_RDONLY;
    opened.appending = (flags & KRN_O_APPEND) != 0;
    bool served = false;
    opened.stream = openStream(name, flags, served);
    if (served) {
        if (!opened.stream)
            return -1;
    } else if (isMemName(name)) {
        opened.mem = openMemory(name, flags);
        if (!opened.mem)
            return -1;
    } else if (!openDisk(name, flags, mode, &opened)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_handleMutex);
    for (int32_t h = 0; h < MAX_HANDLES; ++h) {
        Handle &f = g_handles[h];
        if (f.inUse)
            continue;
        f = opened;
        f.inUse = true;
        if (f.mem)
            attachMemory(&f);
        syncWindow(&f);
        g_files.openHandles.fetch_add(1);
        return h;
    }
    if (opened.stream)
        closeStream(&opened);
    else if (!opened.mem)
        abandonDisk(&opened);
    return -1;
}

int32_t VX_CALL ownRead(int32_t h, void *buffer, uint32_t count) {
    Handle *f = lookup(h);
    if (!f || (!buffer && count))
        return -1;
    count = takeBudget(g_files.readBudget, count);
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const uint32_t done = f->mem      ? readMemory(f, out, count)
                          : f->stream ? readStream(f, out, count)
                                      : readDisk(f, out, count);
    if (f->mem && done < count)
        g_files.memoryEndsSeen.fetch_add(1);
    syncWindow(f);
    return (int32_t)done;
}

int32_t VX_CALL ownWrite(int32_t h, const void *buffer, uint32_t count) {
    Handle *f = lookup(h);
    if (!f || !f->writable || (!buffer && count))
        return -1;
    const uint32_t allowed = takeBudget(g_files.writeBudget, count);
    const unsigned char *in = static_cast<const unsigned char *>(buffer);
    return f->mem ? writeMemory(f, in, allowed) : writeDisk(f, in, allowed);
}

int32_t VX_CALL ownSeek(int32_t h, int32_t offset, int32_t origin) {
    Handle *f = lookup(h);
    if (!f)
        return -1;
    int64_t base;
    switch (origin) {
    case KRN_SEEK_SET:
        base = 0;
        break;
    case KRN_SEEK_CUR:
        base = f->pos;
        break;
    case KRN_SEEK_END:
        if (f->mem) {
            base = memorySize(f);
            g_files.memoryEndsSeen.fetch_add(1);
        } else if (f->stream || !diskEnd(f, base)) {
            return -1;  // a stream's end is known only once it is read
        }
        break;
    default:
        return -1;
    }
    int64_t target = base + offset;
    if (target < 0 || target > 0x7fffffff)
        return -1;
    f->pos = target;
    syncWindow(f);
    return (int32_t)target;
}

int32_t VX_CALL ownClose(int32_t h) {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    Handle *f = lookup(h);
    if (!f)
        return -1;
    noteRelease(KCTL_RELEASE_CLOSE, 0, h);
    int32_t rc = 0;
    if (f->mem)
        detachMemory(f);
    else if (f->stream)
        closeStream(f);
    else
        rc = closeDisk(f);
    *f = Handle();  // the window goes with it
    g_files.openHandles.fetch_sub(1);
    return rc;
}

}  // namespace standin
