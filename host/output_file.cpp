// Where an output's bytes go and how the complete file takes the output's
// name. Natively the file beside is created exclusively (never a name that
// is there already, nor through a link someone put there), and the module
// writes into that very descriptor; under Windows the file beside is marked
// for deletion from the start, which the system carries out however the
// program ends, and unmarked just before it takes the output's name.
#include "host/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "host/interruption.h"
#include "host/temporary_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The n-th name tried beside the output: "OUT.part", "OUT.1.part", ...; a
// file of the user's that happens to bear one of them is never touched.
std::string besideName(const std::string &target, int n) {
    return target + (n == 0 ? "" : "." + std::to_string(n)) + ".part";
}

#ifdef _WIN32
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    }
    return EIO;
}

bool markForDeletion(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

// A picture is no program: the rights to run it are taken out of the
// permissions it inherits. Wine grants running wherever it grants reading
// (a 640 file reads as 750), so a copy that kept them would widen the mode.
void withoutExecution(void *security) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) || !present || !dacl)
        return;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        ACE_HEADER *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_MASK &mask = static_cast<ACCESS_ALLOWED_ACE *>(ace)->Mask;
        if (mask & GENERIC_ALL)
            mask = (mask & ~GENERIC_ALL) | FILE_ALL_ACCESS;
        mask &= ~(ACCESS_MASK)(FILE_EXECUTE | GENERIC_EXECUTE);
    }
}

// The file a path names, links followed; the path itself when the system
// cannot tell.
std::string finalPath(HANDLE h, const std::string &path) {
    char buffer[MAX_PATH * 4];
    DWORD n =
        GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof buffer)
        return path;
    std::string found(buffer, n);
    if (found.compare(0, 4, "\\\\?\\") == 0 && found.size() > 6 && found[5] == ':')
        found.erase(0, 4);
    return found;
}
#else
// The file a symbolic link leads to, also one that does not exist yet (the
// shell creates a dangling link's target); false and `error` for a loop.
bool followLinks(const std::string &path, std::string &out, int &error) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = at;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n < 0 || (size_t)n >= sizeof link) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(link, (size_t)n);
        if (next[0] != '/') {
            const size_t slash = at.rfind('/');
            next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
        }
        at = next;
    }
    error = ELOOP;
    return false;
}

unsigned creationMask() {
    const mode_t mask = umask(0);
    umask(mask);
    return (unsigned)mask;
}
#endif

// An output that is there, opened to be written without truncation: a
// device or a pipe written in place, or the output a copy goes back into.
int openToWrite(const std::string &path) {
#ifdef _WIN32
    return _open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

int closeFile(int fd) {
#ifdef _WIN32
    return _close(fd);
#else
    return close(fd);
#endif
}

// Copies the whole of `from` into `to` from its start and cuts `to` there.
bool copyInto(int from, int to, int &error) {
    std::vector<char> chunk((size_t)1 << 20);
    int64_t total = 0;
#ifdef _WIN32
    if (_lseeki64(from, 0, SEEK_SET) != 0) {
        error = errno;
        return false;
    }
    for (;;) {
        const int n = _read(from, chunk.data(), (unsigned)chunk.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        for (int done = 0; done < n;) {
            const int w = _write(to, chunk.data() + done, (unsigned)(n - done));
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                return false;
            }
            done += w;
        }
        total += n;
    }
    if (_chsize_s(to, total) != 0) {
        error = errno;
        return false;
    }
#else
    const off_t size = lseek(from, 0, SEEK_END);
    if (size < 0) {
        error = errno;
        return false;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    // The room is taken first, leaving the file as it is: a full disk is
    // found before a byte of the output changes.
    if (size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
        error = errno;
        return false;
    }
#endif
    for (;;) {
        const ssize_t n = pread(from, chunk.data(), chunk.size(), (off_t)total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                pwrite(to, chunk.data() + done, (size_t)(n - done), (off_t)(total + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                return false;
            }
            done += w;
        }
        total += n;
    }
    if (ftruncate(to, (off_t)total) != 0) {
        error = errno;
        return false;
    }
#endif
    return true;
}

}  // namespace

std::string cannot(const char *what, int error) {
    std::string text = std::string("cannot ") + what;
    if (error != 0)
        text += std::string(": ") + strerror(error);
    return text;
}

// A device or a pipe: nothing can be taken back from it, and nothing is
// gained by a file beside it.
std::string ReplacingOutput::openInPlace(const std::string &path) {
    fd_ = openToWrite(path);
    if (fd_ < 0)
        return cannot("create", errno);
    way_ = Way::InPlace;
    seeks_ = false;
    return std::string();
}

// Nothing could be made beside the output: an output that is there is
// written to an unnamed file first and copied into it at the end.
std::string ReplacingOutput::copyBackOr(int error) {
    beside_.clear();
    if (existed_ && error != EEXIST) {
        int spare = 0;
        fd_ = makeUnnamedFile(spare);
        if (fd_ >= 0) {
            way_ = Way::CopyBack;
            return std::string();
        }
    }
    return cannot("create", error);
}

// An interruption waits for the copy: cut short, it would leave OUT half new.
std::string ReplacingOutput::copyBack() {
    InterruptsHeld held;
    const int out = openToWrite(target_);
    if (out < 0)
        return cannot("create", errno);
    std::string failure;
    int error = 0;
    if (!copyInto(fd_, out, error))
        failure = cannot("write", error);
    if (closeFile(out) != 0 && failure.empty())
        failure = cannot("write", errno);
    return failure;
}

std::string ReplacingOutput::commit() {
    std::string failure;
    if (way_ == Way::Beside) {
        failure = takeName();
    } else if (way_ == Way::CopyBack) {
        failure = copyBack();
    } else if (way_ == Way::InPlace) {
        if (closeFile(fd_) != 0)
            failure = cannot("write", errno);
        fd_ = -1;
    }
    discard();
    return failure;
}

#ifdef _WIN32
std::string ReplacingOutput::prepare(const std::string &path) {
    discard();
    target_ = path;
    existed_ = false;
    seeks_ = true;
    HANDLE probe =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        // The C runtime's stat does not see every device (wine's /dev/full,
        // say), but the file's own type tells.
        const bool plain = GetFileType(probe) == FILE_TYPE_DISK &&
                           !(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        if (plain)
            target_ = finalPath(probe, path);
        CloseHandle(probe);
        if (!plain)
            return openInPlace(path);
        existed_ = true;
        // A read-only file is not written under Windows, by anyone.
        const DWORD attributes = GetFileAttributesA(target_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return cannot("create", EACCES);
        HANDLE writable = CreateFileA(target_.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        if (writable == INVALID_HANDLE_VALUE)
            return cannot("create", errnoOf(GetLastError()));
        CloseHandle(writable);
    }
    // The new file takes the output's permissions from the start.
    std::vector<char> security;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    DWORD needed = 0;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (existed_ && !GetFileSecurityA(target_.c_str(), what, nullptr, 0, &needed) && needed > 0) {
        security.resize(needed);
        if (GetFileSecurityA(target_.c_str(), what, security.data(), needed, &needed)) {
            withoutExecution(security.data());
            attributes.lpSecurityDescriptor = security.data();
        }
    }
    int error = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int n = 0; n < 100; ++n) {
        beside_ = besideName(target_, n);
        h = CreateFileA(beside_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            break;
        error = errnoOf(GetLastError());
        if (error != EEXIST)
            break;
    }
    if (h != INVALID_HANDLE_VALUE) {
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd_ < 0 || !markForDeletion(h, true)) {
            if (fd_ < 0)
                CloseHandle(h);
            else
                _close(fd_);
            fd_ = -1;
            DeleteFileA(beside_.c_str());
            beside_.clear();
            return cannot("create", EIO);
        }
        way_ = Way::Beside;
        return std::string();
    }
    return copyBackOr(error);
}

std::string ReplacingOutput::takeName() {
    std::string failure;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (!markForDeletion(h, false))
        failure = cannot("create", EIO);
    else if (!MoveFileExA(beside_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING))
        failure = cannot("create", errnoOf(GetLastError()));
    if (!failure.empty()) {
        markForDeletion(h, true);
    } else {
        beside_.clear();
    }
    return failure;
}

void ReplacingOutput::discard() {
    // The file beside goes with its last handle: it is still marked.
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    beside_.clear();
    way_ = Way::None;
}
#else
std::string ReplacingOutput::prepare(const std::string &path) {
    discard();
    existed_ = false;
    seeks_ = true;
    struct stat st;
    uid_t owner = 0;
    gid_t group = 0;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (a folder fails here, as with the shell).
            return openInPlace(path);
        }
        // A file the user may not write is not replaced, as the shell does
        // not write it. Opening it without truncation changes nothing.
        const int probe = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return cannot("create", errno);
        close(probe);
        existed_ = true;
        mode_ = (unsigned)st.st_mode & 07777;
        owner = st.st_uid;
        group = st.st_gid;
        char *real = realpath(path.c_str(), nullptr);
        target_ = real ? real : path;
        free(real);
    } else {
        int error = errno;
        if (error != ENOENT || !followLinks(path, target_, error))
            return cannot("create", error);
        mode_ = 0666u & ~creationMask();
    }
    int error = 0;
    {
        InterruptsHeld held;
        for (int n = 0; n < 100; ++n) {
            beside_ = besideName(target_, n);
            fd_ = open(beside_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0)
                break;
            error = errno;
            if (error != EEXIST)
                break;
        }
        if (fd_ >= 0)
            removeOnInterrupt(beside_.c_str());
    }
    if (fd_ >= 0) {
        way_ = Way::Beside;
        if (existed_) {
            // The owner first: a change of owner clears the set-id bits.
            // Who may not give the file away keeps it his own.
            if (owner != geteuid() || group != getegid()) {
                if (fchown(fd_, owner, group) != 0 && fchown(fd_, (uid_t)-1, group) != 0) {
                    // The user's own group, not the output's, has the file
                    // now: it gets no more than everybody.
                    mode_ &= ~070u | ((mode_ & 07u) << 3);
                }
            }
            fchmod(fd_, (mode_t)mode_);
        }
        return std::string();
    }
    return copyBackOr(error);
}

std::string ReplacingOutput::takeName() {
    if (!existed_)
        fchmod(fd_, (mode_t)mode_);
    InterruptsHeld held;
    if (rename(beside_.c_str(), target_.c_str()) != 0)
        return cannot("create", errno);
    removeOnInterrupt(nullptr);
    beside_.clear();
    return std::string();
}

void ReplacingOutput::discard() {
    if (!beside_.empty()) {
        InterruptsHeld held;
        unlink(beside_.c_str());
        removeOnInterrupt(nullptr);
    }
    beside_.clear();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    way_ = Way::None;
}
#endif
