#include "host/standard_streams.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "host/output_file.h"
#include "host/temporary_file.h"
#include "host/wide_names.h"
#include "host_services.h"

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

const char kStreamName[] = "-";
// The names the module is given for an input: the host's own, bound to the
// file the host opened. A user's file name never reaches the kernel.
const char kInputName[] = "epsfilter:input";
// A stream whose rest is read as the module reads it.
const char kServedStream[] = "epsfilter:stream";
// A stream's first part, in memory (the kernel's memory files never touch
// the disk).
const char kMemoryInput[] = "mem:epsfilter input";
// How much of a stream is read before fltInfo is first asked, and how much
// memory holds at most before the stream goes to a temporary file.
constexpr size_t kFirstPart = (size_t)1 << 16;
constexpr size_t kMemoryPart = (size_t)8 << 20;

// The descriptor a name stands for: "-" the standard input; under Windows
// also /dev/stdin and /dev/fd/N, which wine would otherwise open in its
// server process, whose descriptors are not the program's. -1 for a name
// of a file; under Windows -2 for /dev/fd/N with nothing open at N, which
// no call of the system could open (under wine it waited for ever).
int givenDescriptor(const std::string &name) {
    if (isStandardStream(name))
        return 0;
#ifdef _WIN32
    if (name == "/dev/stdin")
        return 0;
    if (name.compare(0, 8, "/dev/fd/") == 0 && name.size() > 8 && name.size() < 12 &&
        name.find_first_not_of("0123456789", 8) == std::string::npos) {
        const int fd = std::stoi(name.substr(8));
        return _get_osfhandle(fd) != -1 ? fd : -2;
    }
#endif
    return -1;
}

// The system's read and write, one call each.
#ifdef _WIN32
long systemRead(int fd, void *to, unsigned n) { return _read(fd, to, n); }
long systemWrite(int fd, const void *from, unsigned n) { return _write(fd, from, n); }
#else
long systemRead(int fd, void *to, unsigned n) { return (long)read(fd, to, n); }
long systemWrite(int fd, const void *from, unsigned n) { return (long)write(fd, from, n); }
#endif

// One read or write of at most 1 GB, as the Windows C runtime counts in an
// int; a call that a POSIX signal cut short before it moved a byte is made
// again.
template <typename Bytes>
long transferSome(long (*call)(int, Bytes, unsigned), int fd, Bytes bytes, size_t count) {
    const unsigned n = count > ((size_t)1 << 30) ? 1u << 30 : (unsigned)count;
    for (;;) {
        const long done = call(fd, bytes, n);
        if (done >= 0 || errno != EINTR)
            return done;
    }
}

long readSome(int fd, void *to, size_t count) { return transferSome(systemRead, fd, to, count); }

long writeSome(int fd, const void *from, size_t count) {
    return transferSome(systemWrite, fd, from, count);
}

bool rewindDescriptor(int fd) {
#ifdef _WIN32
    return _lseeki64(fd, 0, SEEK_SET) == 0;
#else
    return lseek(fd, 0, SEEK_SET) == 0;
#endif
}

}  // namespace

bool isStandardStream(const std::string &name) { return name == kStreamName; }

void reserveStandardDescriptors() {
#ifdef _WIN32
    const DWORD kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE h = GetStdHandle(kinds[fd]);
        if (_get_osfhandle(fd) != -1 && h != nullptr && h != INVALID_HANDLE_VALUE)
            continue;
        const int null = _wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null < 0)
            continue;
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
        SetStdHandle(kinds[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    }
#else
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one.
        const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
#endif
}

void useBinaryMode(FILE *stream) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

bool descriptorSeeks(int fd) {
#ifdef _WIN32
    // The C runtime would seek a pipe without a complaint.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
#else
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
#endif
}

bool streamSeeks(FILE *stream) { return descriptorSeeks(fileno(stream)); }

std::string openInput(const std::string &name, int &fd, bool &own) {
    fd = givenDescriptor(name);
    own = false;
    if (fd == -2) {
        fd = -1;
        return cannot("open", ENOENT);
    }
    if (fd >= 0) {
        if (fd == 0)
            useBinaryMode(stdin);
        return std::string();
    }
#ifdef _WIN32
    // Shared for deleting too: the output may be this very file, and its
    // new version takes the name while the old one is still open here.
    HANDLE h = CreateFileW(widened(name).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return cannot("open", errnoOf(GetLastError()));
    // Windows opens a folder only as a folder, which reads nothing.
    BY_HANDLE_FILE_INFORMATION about;
    if (GetFileInformationByHandle(h, &about) &&
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return cannot("open", EISDIR);
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return cannot("open", EMFILE);
    }
#else
    // Opened once: a FIFO opens when its writer comes, as for cat.
    fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return cannot("open", errno);
    // A folder opens for reading here and then reads as nothing.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fd = -1;
        return cannot("open", EISDIR);
    }
#endif
    own = true;
    return std::string();
}

std::string ModuleInput::open(const std::string &name) {
    release();
    std::string error = openInput(name, fd_, ownFd_);
    if (!error.empty())
        return error;
    if (descriptorSeeks(fd_)) {
        if (!khostBindDescriptor(kInputName, fd_, 1))
            return "cannot hand the file to the module";
        bound_ = true;
        complete_ = true;
        return std::string();
    }
    return readInto(kFirstPart);
}

uint64_t ModuleInput::size() const {
    if (inMemory_)
        return bytes_.size();
    const int fd = spill_ >= 0 ? spill_ : fd_;
#ifdef _WIN32
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    const int64_t end = _filelengthi64(fd);
#else
    struct stat st;
    const int64_t at = (int64_t)lseek(fd, 0, SEEK_CUR);
    const int64_t end = fstat(fd, &st) == 0 ? (int64_t)st.st_size : -1;
#endif
    return at < 0 || end < at ? 0 : (uint64_t)(end - at);
}

// Reads the stream on until memory holds `limit` bytes or the stream ends,
// and shows the module what memory holds.
std::string ModuleInput::readInto(size_t limit) {
    if (inMemory_)
        khostForgetBytes(kMemoryInput);
    inMemory_ = false;
    size_t size = bytes_.size();
    bytes_.resize(limit);
    while (size < limit) {
        const long n = readSome(fd_, bytes_.data() + size, limit - size);
        if (n < 0) {
            bytes_.resize(size);
            return cannot("read", errno);
        }
        if (n == 0) {
            ended_ = true;
            break;
        }
        size += (size_t)n;
    }
    bytes_.resize(size);
    complete_ = ended_;
    if (!khostServeBytes(kMemoryInput, bytes_.data(), (uint32_t)size))
        return "cannot hand the input to the module";
    inMemory_ = true;
    return std::string();
}

// Everything read so far and all the rest go to an unnamed temporary file,
// so that memory stays the same for a stream of any size.
std::string ModuleInput::spill() {
    int error = 0;
    spill_ = makeUnnamedFile(error);
    if (spill_ < 0)
        return cannot("make a temporary copy", error);
    if (inMemory_)
        khostForgetBytes(kMemoryInput);
    inMemory_ = false;
    size_t have = bytes_.size();
    bytes_.resize(kMemoryPart);
    for (;;) {
        for (size_t done = 0; done < have;) {
            const long w = writeSome(spill_, bytes_.data() + done, have - done);
            if (w <= 0)
                return cannot("make a temporary copy", w < 0 ? errno : ENOSPC);
            done += (size_t)w;
        }
        if (ended_)
            break;
        const long n = readSome(fd_, bytes_.data(), bytes_.size());
        if (n < 0)
            return cannot("read", errno);
        if (n == 0)
            ended_ = true;
        have = (size_t)n;
    }
    std::vector<uint8_t>().swap(bytes_);
    if (!rewindDescriptor(spill_) || !khostBindDescriptor(kInputName, spill_, 1))
        return "cannot hand the input to the module";
    bound_ = true;
    complete_ = true;
    return std::string();
}

std::string ModuleInput::readMore() {
    if (complete_)
        return std::string();
    if (bytes_.size() < kMemoryPart) {
        const size_t next = bytes_.size() * 8 < kMemoryPart ? bytes_.size() * 8 : kMemoryPart;
        return readInto(next);
    }
    return spill();
}

std::string ModuleInput::readMoreOnce() {
    if (complete_ || bytes_.size() < kMemoryPart)
        return readMore();
    khostForgetBytes(kMemoryInput);
    inMemory_ = false;
    if (!khostServeStream(kServedStream, bytes_.data(), (uint32_t)bytes_.size(), fd_))
        return "cannot hand the input to the module";
    served_ = true;
    complete_ = true;
    return std::string();
}

std::string ModuleInput::endServedStream() {
    if (!served_)
        return std::string();
    served_ = false;
    const int error = khostEndStream(kServedStream);
    return error ? cannot("read", error) : std::string();
}

std::string ModuleInput::readAll() {
    while (!complete_) {
        std::string error = readMore();
        if (!error.empty())
            return error;
    }
    return std::string();
}

const char *ModuleInput::moduleName() const {
    return inMemory_ ? kMemoryInput : served_ ? kServedStream : kInputName;
}

void ModuleInput::release() {
    endServedStream();
    if (bound_)
        khostUnbindDescriptor(kInputName);
    if (inMemory_)
        khostForgetBytes(kMemoryInput);
    if (ownFd_)
        closeDescriptor(fd_);
    closeDescriptor(spill_);
    bound_ = inMemory_ = complete_ = ended_ = ownFd_ = false;
    fd_ = spill_ = -1;
    std::vector<uint8_t>().swap(bytes_);
}

std::string ModuleOutput::bind() {
    useBinaryMode(stdout);
    fflush(stdout);
    if (!khostBindDescriptor(kStreamName, fileno(stdout), 0))
        return "cannot write to the standard output";
    bound_ = true;
    return std::string();
}

const char *ModuleOutput::moduleName() const { return kStreamName; }

ModuleOutput::~ModuleOutput() {
    if (bound_)
        khostUnbindDescriptor(kStreamName);
}
