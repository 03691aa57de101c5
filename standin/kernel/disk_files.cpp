// Disk files over the C runtime, and the descriptors a host bound to a name.
//
// Files are buffered per handle with exact positions, because the PostScript
// scan reads one byte per call and relies on krnSeek landing where it asks.
// Writes are buffered too; a flush that fails inside krnWrite makes that call
// short, and one that fails at krnClose is counted as a deferred failure so a
// host can still see it. A descriptor is only sought when it does not already
// stand where the next transfer begins, so a stream that cannot seek (a pipe
// a host named for its standard output) serves every transfer made in order.
#include "kernel_private.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define vx_open _open
#define vx_read _read
#define vx_write _write
#define vx_close _close
#define vx_dup _dup
#define vx_lseek _lseeki64
typedef long long vx_off;
#else
#include <unistd.h>
#define vx_open open
#define vx_read read
#define vx_write write
#define vx_close close
#define vx_dup dup
#define vx_lseek lseek
typedef off_t vx_off;
#endif

namespace standin {

namespace {

// ---- descriptors a host named ----------------------------------------------

struct BoundName {
    std::string name;
    int fd;
    bool seeks;    // a file: its offset is shared with the host's descriptor
    int64_t base;  // the descriptor's offset when it was bound
};

std::mutex g_boundMutex;
// Never destroyed, as the memory files' table.
std::vector<BoundName> &g_bound = *new std::vector<BoundName>;

// A duplicate of the descriptor bound to `name`, -1 when none is or the
// duplicate cannot be had; `bound` tells which.
int dupBound(const char *name, bool &bound, BoundName &what) {
    std::lock_guard<std::mutex> lock(g_boundMutex);
    for (const BoundName &b : g_bound)
        if (b.name == name) {
            bound = true;
            what = b;
            return vx_dup(b.fd);
        }
    bound = false;
    return -1;
}

// The system's reason for the calling thread's latest refused file call.
thread_local int t_systemError = 0;

void noteSystemError() { t_systemError = errno; }

// ---- buffered transfers ------------------------------------------------------

// Moves the descriptor to `at` unless it stands there already.
bool placeDescriptor(Handle *f, int64_t at) {
    if (f->fdAt == at && !f->sharedOffset)
        return true;
    if (vx_lseek(f->fd, (vx_off)(f->fdBase + at), SEEK_SET) < 0) {
        noteSystemError();
        f->fdAt = -1;
        return false;
    }
    f->fdAt = at;
    return true;
}

// Whether a read or write the system answered with `moved` has stopped,
// having moved nothing. A refusal is noted for the host; after it or an end
// of file the descriptor's position is held unknown, so that the next
// transfer seeks it again.
bool transferStopped(Handle *f, int moved) {
    if (moved > 0)
        return false;
    if (moved < 0)
        noteSystemError();
    f->fdAt = -1;
    return true;
}

// Hands bytes to the system until all are taken or it refuses; how many it
// took.
uint32_t writeAll(Handle *f, const unsigned char *p, uint32_t n) {
    uint32_t taken = 0;
    while (taken < n) {
        int w = (int)vx_write(f->fd, p + taken, n - taken);
        if (transferStopped(f, w))
            break;
        taken += (uint32_t)w;
        f->fdAt = f->appending || f->fdAt < 0 ? -1 : f->fdAt + w;
    }
    return taken;
}

// Puts pending writes on disk. False when the disk refused some of them.
bool flush(Handle *f) {
    if (!f->dirty)
        return true;
    f->dirty = false;
    uint32_t n = f->bufLen;
    f->bufLen = 0;
    if (!placeDescriptor(f, f->bufStart))
        return false;
    return writeAll(f, f->buf, n) == n;
}

// Pending writes go to disk before a read or a seek moves on; the call at
// hand is no write and cannot fail for them, so a refusal is counted.
void flushOrCount(Handle *f) {
    if (f->dirty && !flush(f))
        g_files.deferredWriteFailures.fetch_add(1);
}

// ---- opening ---------------------------------------------------------------

#ifdef _WIN32
// The kernel takes the Microsoft C runtime's own numbers: they pass as given.
static_assert(KRN_O_RDONLY == _O_RDONLY && KRN_O_WRONLY == _O_WRONLY && KRN_O_RDWR == _O_RDWR &&
                  KRN_O_APPEND == _O_APPEND && KRN_O_CREAT == _O_CREAT && KRN_O_TRUNC == _O_TRUNC &&
                  KRN_O_EXCL == _O_EXCL && KRN_O_BINARY == _O_BINARY,
              "the kernel's open flags are the C runtime's");
static_assert(KRN_S_IREAD == _S_IREAD && KRN_S_IWRITE == _S_IWRITE,
              "the kernel's permission modes are the C runtime's");

int translateFlags(int32_t flags) { return flags; }
int translateMode(int32_t mode) { return mode; }
#else
int translateFlags(int32_t flags) {
    int out = 0;
    switch (flags & KRN_O_ACCESS) {
    case KRN_O_RDONLY:
        out = O_RDONLY;
        break;
    case KRN_O_WRONLY:
        out = O_WRONLY;
        break;
    default:
        out = O_RDWR;
        break;
    }
    if (flags & KRN_O_APPEND)
        out |= O_APPEND;
    if (flags & KRN_O_CREAT)
        out |= O_CREAT;
    if (flags & KRN_O_TRUNC)
        out |= O_TRUNC;
    if (flags & KRN_O_EXCL)
        out |= O_EXCL;
    return out;
}

// Windows' permissions know no owner, group and others, and every file there
// can be read: what is asked goes to all three, reading always among it; a
// mode that names neither is the usual 0644.
int translateMode(int32_t mode) {
    int out = 0;
    if (mode & KRN_S_IREAD)
        out |= 0444;
    if (mode & KRN_S_IWRITE)
        out |= 0222;
    return out ? out | 0444 : 0644;
}
#endif

#ifdef _WIN32
int openTruncatingOnlyWhatHoldsBytes(const char *name, int32_t flags, int32_t mode) {
    return vx_open(name, translateFlags(flags), translateMode(mode));
}
#else
// A truncation, even of an empty file, tells some file systems (ext4's
// auto_da_alloc) that the file is being replaced, and they then start
// writing all of it back within close(): a host that made the file empty
// beside its output pays that on every save. An empty file is therefore
// opened without O_TRUNC, and only a file that holds bytes is cut to none,
// as O_TRUNC would.
int openTruncatingOnlyWhatHoldsBytes(const char *name, int32_t flags, int32_t mode) {
    const int system = translateFlags(flags);
    if (!(system & O_TRUNC) || (system & O_ACCMODE) == O_RDONLY)
        return vx_open(name, system, translateMode(mode));
    const int fd = vx_open(name, system & ~O_TRUNC, translateMode(mode));
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(fd, 0) != 0)) {
        const int error = errno;
        vx_close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

}  // namespace

bool openDisk(const char *name, int32_t flags, int32_t mode, Handle *f) {
    bool bound = false;
    BoundName host;
    int fd = dupBound(name, bound, host);
    if (bound) {
        // A host's own descriptor: it is neither created nor truncated.
        if (fd < 0) {
            noteSystemError();
            return false;
        }
        f->fdBase = host.base;
        f->sharedOffset = host.seeks;
    } else {
        fd = openTruncatingOnlyWhatHoldsBytes(name, flags, mode);
        if (fd < 0) {
            noteSystemError();
            return false;
        }
    }
    f->buf = static_cast<unsigned char *>(std::malloc(BUFFER_SIZE));
    if (!f->buf) {
        vx_close(fd);
        return false;
    }
    f->fd = fd;
    return true;
}

void abandonDisk(Handle *f) {
    vx_close(f->fd);
    std::free(f->buf);
}

void diskWindow(Handle *f) {
    if (!f->dirty && f->pos >= f->bufStart && f->pos < f->bufStart + f->bufLen) {
        f->rcur = f->buf + (f->pos - f->bufStart);
        f->rend = f->buf + f->bufLen;
    }
}

// A read of a buffer's worth or more takes what the read-ahead holds of it
// and the rest straight from the system into the caller's bytes, however
// little that rest is: a reader that asks for chunks of the buffer's size
// after reading a header byte by byte then gets every byte copied once, its
// first chunk ending where the next can start on the system directly.
// Smaller reads go through the read-ahead.
uint32_t readDisk(Handle *f, unsigned char *out, uint32_t count) {
    flushOrCount(f);
    uint32_t done = 0;
    while (done < count) {
        if (f->pos >= f->bufStart && f->pos < f->bufStart + f->bufLen) {
            uint32_t at = (uint32_t)(f->pos - f->bufStart);
            uint32_t n = f->bufLen - at;
            if (n > count - done)
                n = count - done;
            if (n == 1)
                out[done] = f->buf[at];
            else
                copyBytes(out + done, f->buf + at, n);
            done += n;
            f->pos += n;
            continue;
        }
        if (!placeDescriptor(f, f->pos))
            break;
        if (count >= BUFFER_SIZE) {
            int r = (int)vx_read(f->fd, out + done, count - done);
            if (transferStopped(f, r))
                break;
            done += (uint32_t)r;
            f->pos += r;
            f->fdAt += r;
            continue;
        }
        int r = (int)vx_read(f->fd, f->buf, BUFFER_SIZE);
        f->bufStart = f->pos;
        f->bufLen = r > 0 ? (uint32_t)r : 0;
        if (transferStopped(f, r))
            break;
        f->fdAt += r;
    }
    return done;
}

// Every byte is copied at most once: a write that fits joins the pending run
// in the buffer; one that does not fills the buffer up, which goes to the
// system as it is, and what is left of it goes straight from the caller's
// bytes when it is a buffer's worth or more (with nothing pending, that is
// the whole write), else into the emptied buffer.
int32_t writeDisk(Handle *f, const unsigned char *in, uint32_t count) {
    if (appendToPending(f, in, count))
        return (int32_t)count;
    f->rcur = f->rend = nullptr;
    // Pending writes must be one run that ends at the current position; a
    // read-ahead is dropped, as the write may change the bytes it holds.
    if (!f->dirty || f->bufStart + f->bufLen != f->pos) {
        if (f->dirty && !flush(f))
            return 0;
        f->bufStart = f->pos;
        f->bufLen = 0;
    }
    uint32_t room = BUFFER_SIZE - f->bufLen;
    if (count < room) {
        if (count == 0)
            return 0;
        std::memcpy(f->buf + f->bufLen, in, count);
        f->bufLen += count;
        f->dirty = true;
        f->pos += count;
        return (int32_t)count;
    }
    uint32_t done = 0;
    if (f->bufLen > 0) {
        std::memcpy(f->buf + f->bufLen, in, room);
        f->bufLen = BUFFER_SIZE;
        f->dirty = true;
        f->pos += room;
        done = room;
        if (!flush(f))
            return 0;
        f->bufStart = f->pos;
    }
    uint32_t rest = count - done;
    if (rest >= BUFFER_SIZE) {
        if (!placeDescriptor(f, f->pos))
            return (int32_t)done;
        uint32_t taken = writeAll(f, in + done, rest);
        f->pos += taken;
        f->bufStart = f->pos;
        return (int32_t)(done + taken);
    }
    if (rest > 0) {
        std::memcpy(f->buf, in + done, rest);
        f->bufLen = rest;
        f->dirty = true;
        f->pos += rest;
    }
    return (int32_t)count;
}

bool diskEnd(Handle *f, int64_t &end) {
    flushOrCount(f);
    vx_off at = vx_lseek(f->fd, 0, SEEK_END);
    if (at < 0) {
        noteSystemError();
        f->fdAt = -1;
        return false;
    }
    end = (int64_t)at - f->fdBase;
    f->fdAt = end;
    return true;
}

int32_t closeDisk(Handle *f) {
    int32_t rc = 0;
    if (f->dirty && !flush(f)) {
        g_files.deferredWriteFailures.fetch_add(1);
        rc = -1;
    }
    if (vx_close(f->fd) != 0) {
        noteSystemError();
        rc = -1;
    }
    std::free(f->buf);
    return rc;
}

bool bindDescriptor(const char *name, int fd, bool seeks) {
    BoundName bound{name, fd, seeks, 0};
    if (bound.seeks) {
        vx_off at = vx_lseek(fd, 0, SEEK_CUR);
        if (at < 0)
            return false;
        bound.base = (int64_t)at;
    }
    std::lock_guard<std::mutex> lock(g_boundMutex);
    for (BoundName &b : g_bound)
        if (b.name == name) {
            b = bound;
            return true;
        }
    g_bound.push_back(bound);
    return true;
}

void unbindDescriptor(const char *name) {
    std::lock_guard<std::mutex> lock(g_boundMutex);
    for (size_t i = 0; i < g_bound.size(); ++i)
        if (g_bound[i].name == name) {
            g_bound.erase(g_bound.begin() + (long)i);
            return;
        }
}

int32_t takeSystemError() {
    int32_t e = t_systemError;
    t_systemError = 0;
    return e;
}

}  // namespace standin
