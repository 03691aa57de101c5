// Memory files: a name that starts with "mem:" never touches the disk. A
// file holds bytes of its own, or shows bytes its caller keeps alive (a
// view) until it is first written.
#include "kernel_private.h"

#include <cstring>
#include <string>
#include <vector>

namespace standin {

// Hidden as the namespace is: some compilers give a class the visibility of
// the block that defines it.
struct KRN_PRIVATE MemFile {
    std::string name;
    std::vector<unsigned char> owned;
    const unsigned char *view = nullptr;  // caller-owned bytes, or null
    uint32_t viewSize = 0;
    int32_t handles = 0;  // open handles on it (under g_handleMutex)
    // Storage a write outgrew while other handles were open: their read
    // windows, on other threads, may still point into it. Kept until no
    // handle is left.
    std::vector<std::vector<unsigned char>> retired;
    const unsigned char *data() const { return view ? view : owned.data(); }
    uint32_t size() const { return view ? viewSize : (uint32_t)owned.size(); }
};

namespace {

std::mutex g_memMutex;
// Never destroyed: files may still be named by handles while the process
// exits, and a destroyed table would turn every remaining file into a leak.
std::vector<MemFile *> &g_memFiles = *new std::vector<MemFile *>;

MemFile *findMem(const char *name) {
    for (MemFile *m : g_memFiles)
        if (m->name == name)
            return m;
    return nullptr;
}

// Called with g_memMutex held.
MemFile *findOrMakeMem(const char *name) {
    MemFile *m = findMem(name);
    if (!m) {
        m = new MemFile;
        m->name = name;
        g_memFiles.push_back(m);
    }
    return m;
}

// A memory file changed: no handle may go on reading through an old window.
// Called with g_memMutex held. A file with no other handle open on it than
// the writer's (the common case) costs nothing here. Another thread may be
// reading through a window just now, so only its start moves, onto its end:
// whichever of the two words such a reader sees, the window is either the
// old one (whose bytes stay alive, see keepStorage) or empty.
void dropWindows(const MemFile *m, int32_t ownHandles = 0) {
    if (m->handles <= ownHandles)
        return;
    for (Handle &f : g_handles)
        if (f.mem == m)
            f.rcur = f.rend;
}

// The owned bytes are about to be given up or moved to hold `need` bytes:
// while other handles than `ownHandles` are open, the old storage is kept
// for their windows. Called with g_memMutex held.
void keepStorage(MemFile *m, size_t need, int32_t ownHandles) {
    if (m->handles <= ownHandles || m->owned.capacity() == 0 || need <= m->owned.capacity())
        return;
    std::vector<unsigned char> moved;
    moved.reserve(need > 2 * m->owned.capacity() ? need : 2 * m->owned.capacity());
    moved.assign(m->owned.begin(), m->owned.end());
    m->retired.push_back(std::move(m->owned));
    m->owned = std::move(moved);
}

}  // namespace

bool isMemName(const char *name) { return name && std::strncmp(name, "mem:", 4) == 0; }

MemFile *openMemory(const char *name, int32_t flags) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    MemFile *mem = findMem(name);
    if (!mem && !(flags & KRN_O_CREAT))
        return nullptr;
    mem = findOrMakeMem(name);
    if (flags & KRN_O_TRUNC) {
        dropWindows(mem);
        mem->view = nullptr;
        mem->viewSize = 0;
        mem->owned.clear();
    }
    return mem;
}

void attachMemory(Handle *f) { f->mem->handles++; }

void detachMemory(Handle *f) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    if (--f->mem->handles == 0)
        f->mem->retired.clear();
}

void memoryWindow(Handle *f) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    uint32_t size = f->mem->size();
    if (f->pos < size) {
        f->rcur = f->mem->data() + f->pos;
        f->rend = f->mem->data() + size;
    }
}

uint32_t memorySize(const Handle *f) { return f->mem->size(); }

uint32_t readMemory(Handle *f, unsigned char *out, uint32_t count) {
    // Another thread's write may move the bytes meanwhile.
    std::lock_guard<std::mutex> lock(g_memMutex);
    uint32_t size = f->mem->size();
    if (f->pos >= size)
        return 0;
    uint64_t avail = size - (uint64_t)f->pos;
    uint32_t n = avail < count ? (uint32_t)avail : count;
    copyBytes(out, f->mem->data() + f->pos, n);
    f->pos += n;
    return n;
}

int32_t writeMemory(Handle *f, const unsigned char *in, uint32_t count) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    MemFile *m = f->mem;
    // The writer's own window may show bytes this write replaces or moves.
    f->rcur = f->rend = nullptr;
    dropWindows(m, 1);
    if (m->view) {  // writing turns a view into a file of its own
        m->owned.assign(m->view, m->view + m->viewSize);
        m->view = nullptr;
    }
    uint64_t end = (uint64_t)f->pos + count;
    if (end > 0x7fffffffu)
        return -1;
    keepStorage(m, (size_t)end, 1);
    if ((uint64_t)f->pos == m->owned.size()) {
        m->owned.insert(m->owned.end(), in, in + count);  // appending: no zero fill
    } else {
        if (end > m->owned.size())
            m->owned.resize((size_t)end);
        if (count)
            std::memcpy(m->owned.data() + f->pos, in, count);
    }
    f->pos = (int64_t)end;
    return (int32_t)count;
}

void setMemoryFile(const char *name, const void *data, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    MemFile *m = findOrMakeMem(name);
    dropWindows(m);
    keepStorage(m, size, 0);
    m->view = nullptr;
    m->viewSize = 0;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    m->owned.assign(p, p + size);
}

void viewMemoryFile(const char *name, const void *data, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    MemFile *m = findOrMakeMem(name);
    dropWindows(m);
    if (m->handles > 0)
        m->retired.push_back(std::move(m->owned));
    m->owned.clear();
    m->owned.shrink_to_fit();
    m->view = static_cast<const unsigned char *>(data);
    m->viewSize = size;
}

bool getMemoryFile(const char *name, const void **data, uint32_t *size) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    MemFile *m = findMem(name);
    if (!m)
        return false;
    if (data)
        *data = m->data();
    if (size)
        *size = m->size();
    return true;
}

void removeMemoryFile(const char *name) {
    // Open handles keep using the bytes until they close, so a removed file
    // is only unlinked from the name table when no handle refers to it.
    std::lock_guard<std::mutex> hlock(g_handleMutex);
    std::lock_guard<std::mutex> lock(g_memMutex);
    for (size_t i = 0; i < g_memFiles.size(); ++i) {
        MemFile *m = g_memFiles[i];
        if (m->name != name)
            continue;
        if (m->handles > 0)
            return;
        delete m;
        g_memFiles.erase(g_memFiles.begin() + (long)i);
        return;
    }
}

}  // namespace standin
