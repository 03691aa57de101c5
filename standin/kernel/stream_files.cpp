// Streams a host serves: bytes it read already, then the rest of a
// descriptor it cannot seek (a pipe), read as a handle asks for them. The
// first bytes stay (the host keeps them alive), and of the rest only a
// window: what a reader has passed goes, so a stream of any length takes
// neither more memory nor any disk. A reader that seeks back past the
// window reads nothing there, as on a pipe.
#include "kernel_private.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define vx_read _read
#else
#include <unistd.h>
#define vx_read read
#endif

namespace standin {

namespace {

// The window: a disk buffer's worth read ahead, behind which a few bytes
// of what was passed are kept for a reader that looks one byte ahead and
// steps back.
constexpr uint32_t kWindow = BUFFER_SIZE;
constexpr uint32_t kKeptBehind = 4096;

}  // namespace

// Hidden as the namespace is, as MemFile.
struct KRN_PRIVATE StreamFile {
    std::string name;
    const unsigned char *head = nullptr;  // caller-owned
    uint32_t headSize = 0;
    int fd = -1;  // the host's; never closed here
    std::vector<unsigned char> window;
    int64_t windowStart = 0;  // the stream's offset of window[0]
    uint32_t windowLength = 0;
    bool ended = false;
    int error = 0;  // the errno that stopped the reading, 0 when none did
    bool open = false;
};

namespace {

std::mutex g_streamMutex;
// Never destroyed, as the memory files' table.
std::vector<StreamFile *> &g_streams = *new std::vector<StreamFile *>;

StreamFile *findStream(const char *name) {
    for (StreamFile *s : g_streams)
        if (s->name == name)
            return s;
    return nullptr;
}

// Slides the window on: what is kept behind moves to the front, and the
// rest fills from the descriptor to the full window or the stream's end,
// however the system cuts the reads, so every reader sees the same window.
// False when not one byte more came.
bool readOn(StreamFile *s) {
    if (s->ended)
        return false;
    const uint32_t keep = s->windowLength < kKeptBehind ? s->windowLength : kKeptBehind;
    std::memmove(s->window.data(), s->window.data() + s->windowLength - keep, keep);
    s->windowStart += s->windowLength - keep;
    s->windowLength = keep;
    bool grew = false;
    while (s->windowLength < kWindow) {
        const int n =
            (int)vx_read(s->fd, s->window.data() + s->windowLength, kWindow - s->windowLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s->ended = true;
            if (n < 0)
                s->error = errno;
            break;
        }
        s->windowLength += (uint32_t)n;
        grew = true;
    }
    return grew;
}

}  // namespace

StreamFile *openStream(const char *name, int32_t flags, bool &served) {
    std::lock_guard<std::mutex> lock(g_streamMutex);
    StreamFile *s = findStream(name);
    served = s != nullptr;
    // Read once, by one handle: a second reader would take bytes the first
    // has not seen.
    if (!s || s->open || (flags & KRN_O_ACCESS) != KRN_O_RDONLY)
        return nullptr;
    s->open = true;
    return s;
}

void closeStream(Handle *f) {
    std::lock_guard<std::mutex> lock(g_streamMutex);
    f->stream->open = false;
}

void streamWindow(Handle *f) {
    const StreamFile *s = f->stream;
    if (f->pos < s->headSize) {
        f->rcur = s->head + f->pos;
        f->rend = s->head + s->headSize;
        return;
    }
    const int64_t at = f->pos - s->headSize - s->windowStart;
    if (at >= 0 && at < s->windowLength) {
        f->rcur = s->window.data() + at;
        f->rend = s->window.data() + s->windowLength;
    }
}

uint32_t readStream(Handle *f, unsigned char *out, uint32_t count) {
    StreamFile *s = f->stream;
    uint32_t done = 0;
    while (done < count) {
        const unsigned char *from;
        uint64_t avail;
        if (f->pos < s->headSize) {
            from = s->head + f->pos;
            avail = s->headSize - (uint64_t)f->pos;
        } else {
            const int64_t at = f->pos - s->headSize - s->windowStart;
            if (at < 0)
                break;  // passed and gone
            if (at >= s->windowLength) {
                // Ahead of the window (a read on, or a seek forward): the
                // bytes on the way are read and passed.
                if (!readOn(s))
                    break;
                continue;
            }
            from = s->window.data() + at;
            avail = s->windowLength - (uint64_t)at;
        }
        const uint32_t n = avail < count - done ? (uint32_t)avail : count - done;
        std::memcpy(out + done, from, n);
        done += n;
        f->pos += n;
    }
    return done;
}

void serveStream(const char *name, const void *head, uint32_t headSize, int fd) {
    std::lock_guard<std::mutex> lock(g_streamMutex);
    StreamFile *s = findStream(name);
    if (!s) {
        s = new StreamFile;
        s->name = name;
        g_streams.push_back(s);
    }
    s->head = static_cast<const unsigned char *>(head);
    s->headSize = headSize;
    s->fd = fd;
    s->window.resize(kWindow);
    s->windowStart = s->windowLength = 0;
    s->ended = false;
    s->error = 0;
}

int32_t endStream(const char *name) {
    std::lock_guard<std::mutex> lock(g_streamMutex);
    for (size_t i = 0; i < g_streams.size(); ++i) {
        StreamFile *s = g_streams[i];
        if (s->name != name)
            continue;
        const int32_t error = s->error;
        // A handle still open goes on reading it.
        if (s->open)
            return error;
        delete s;
        g_streams.erase(g_streams.begin() + (long)i);
        return error;
    }
    return 0;
}

}  // namespace standin
