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
#include "host/wide_names.h"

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
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const FILE_INFO_BY_HANDLE_CLASS kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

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

// A file the host made, taken away through its own handle. A read-only
// file cannot be deleted (wine counts one whose permissions leave its owner
// no writing as such), so that mark goes first.
bool removeMade(HANDLE h) {
    if (markForDeletion(h, true))
        return true;
    FILE_BASIC_INFO basic;
    memset(&basic, 0, sizeof basic);
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) &&
           markForDeletion(h, true);
}

// The file a handle is open on: its volume and its number there.
bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION &about) {
    return GetFileInformationByHandle(h, &about) != 0;
}

// Whether `path` names the very file `h` is open on, the name itself and no
// link at it.
bool namesFile(const std::wstring &path, HANDLE h) {
    BY_HANDLE_FILE_INFORMATION mine, there;
    if (!identity(h, mine))
        return true;  // nothing to compare with
    HANDLE at = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (at == INVALID_HANDLE_VALUE)
        return false;
    const bool same =
        identity(at, there) && !(there.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        mine.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
        mine.nFileIndexHigh == there.nFileIndexHigh && mine.nFileIndexLow == there.nFileIndexLow;
    CloseHandle(at);
    return same;
}

// The file `h` is open on takes the name `path`, by the handle: the system
// moves this very file, whatever stands at its old name by then. POSIX
// semantics first (the old file at `path` may still be open, an input of
// the same name say); systems without them take the plain rename.
bool renameByHandle(HANDLE h, const std::wstring &path) {
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
    if (n == 0 || n >= 32768)
        return false;
    std::vector<char> block(sizeof(FILE_RENAME_INFO) + n * sizeof(wchar_t));
    FILE_RENAME_INFO *rename = reinterpret_cast<FILE_RENAME_INFO *>(block.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = n * sizeof(wchar_t);
    memcpy(rename->FileName, full, n * sizeof(wchar_t));
    // The flags stand where the plain form has its one byte; the class is
    // Windows 10's, which the headers name only for builds that require it.
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    memcpy(block.data(), &flags, sizeof flags);
    if (SetFileInformationByHandle(h, kRenameInfoEx, rename, (DWORD)block.size()))
        return true;
    const DWORD why = GetLastError();
    if (why != ERROR_INVALID_PARAMETER && why != ERROR_NOT_SUPPORTED &&
        why != ERROR_INVALID_FUNCTION && why != ERROR_CALL_NOT_IMPLEMENTED)
        return false;
    memset(block.data(), 0, sizeof flags);
    rename->ReplaceIfExists = TRUE;
    return SetFileInformationByHandle(h, FileRenameInfo, rename, (DWORD)block.size()) != 0;
}

// The output's owner under Windows: whoever writes a file of another user
// there cannot give the new one away, so it becomes the writer's own, and
// the rights the output gave its owner go to the writer. Copied as they
// stand, they would give the writer no right to the file it made (wine
// makes such a file read-only, which nobody then removes).
std::vector<char> securityOf(const std::wstring &path, SECURITY_INFORMATION what) {
    std::vector<char> security;
    DWORD needed = 0;
    if (GetFileSecurityW(path.c_str(), what, nullptr, 0, &needed) || needed == 0)
        return security;
    security.resize(needed);
    if (!GetFileSecurityW(path.c_str(), what, security.data(), needed, &needed))
        security.clear();
    return security;
}

struct Permissions {
    std::vector<char> copied;  // the output's own, as the system gave them
    std::vector<char> acl;     // rebuilt for a writer who is not the owner
    SECURITY_DESCRIPTOR rebuilt;
    void *descriptor() {
        if (!acl.empty())
            return &rebuilt;
        return copied.empty() ? nullptr : copied.data();
    }
};

PSID processUser(std::vector<char> &room) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    room.resize(256);
    DWORD length = 0;
    const bool known =
        GetTokenInformation(token, TokenUser, room.data(), (DWORD)room.size(), &length) != 0;
    CloseHandle(token);
    return known ? reinterpret_cast<TOKEN_USER *>(room.data())->User.Sid : nullptr;
}

void permissionsFor(const std::wstring &path, Permissions &out) {
    out.copied = securityOf(path, DACL_SECURITY_INFORMATION);
    if (out.copied.empty())
        return;
    withoutExecution(out.copied.data());
    std::vector<char> owned = securityOf(path, OWNER_SECURITY_INFORMATION);
    std::vector<char> room;
    PSID owner = nullptr;
    PSID me = processUser(room);
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (owned.empty() || !me || !GetSecurityDescriptorOwner(owned.data(), &owner, &defaulted) ||
        !owner || EqualSid(owner, me) ||
        !GetSecurityDescriptorDacl(out.copied.data(), &present, &dacl, &defaulted) || !present ||
        !dacl)
        return;
    out.acl.resize(dacl->AclSize + (size_t)dacl->AceCount * GetLengthSid(me) + 64);
    PACL acl = reinterpret_cast<PACL>(out.acl.data());
    bool built = InitializeAcl(acl, (DWORD)out.acl.size(), ACL_REVISION) != 0;
    for (DWORD i = 0; built && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            built = false;
            break;
        }
        ACE_HEADER *header = static_cast<ACE_HEADER *>(ace);
        ACCESS_ALLOWED_ACE *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), owner))
            built = AddAccessAllowedAceEx(acl, ACL_REVISION, header->AceFlags, allowed->Mask, me);
        else
            built = AddAce(acl, ACL_REVISION, MAXDWORD, ace, header->AceSize);
    }
    if (!built || !InitializeSecurityDescriptor(&out.rebuilt, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&out.rebuilt, TRUE, acl, FALSE))
        out.acl.clear();
}

// The file a handle is open on, links followed; `path` itself when the
// system cannot tell.
std::string finalPath(HANDLE h, const std::string &path) {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), (DWORD)buffer.size(),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= buffer.size())
        return path;
    std::wstring found(buffer.data(), n);
    if (found.compare(0, 4, L"\\\\?\\") == 0 && found.size() > 6 && found[5] == L':')
        found.erase(0, 4);
    return narrowed(found);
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
    return _wopen(widened(path).c_str(), _O_WRONLY | _O_BINARY);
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

const char kReplaced[] = "replaced while it was being written";

}  // namespace

std::string cannot(const char *what, int error) {
    std::string text = std::string("cannot ") + what;
    if (error == 0)
        return text;
#ifdef _WIN32
    // The Windows C runtime has no words for it.
    if (error == ELOOP)
        return text + ": Too many levels of symbolic links";
#endif
    return text + ": " + strerror(error);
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
// A name that does not open may still stand there: a symbolic link that
// leads nowhere yet, whose target is made as the shell would make it. Only
// an exclusive creation tells it from no name at all (it fails: the link
// exists); where nothing stands, the file it made goes at once. The made
// target is the host's until the end, and goes again on a failure.
std::string ReplacingOutput::makeLinkTarget(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return std::string();
    }
    const DWORD why = GetLastError();
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS)
        return std::string();  // the file beside tells the reason
    h = CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return cannot("create", errnoOf(GetLastError()));
    // Wine says the file was there already (the link was), so only a file
    // with bytes in it tells that someone else's came there meanwhile.
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart != 0) {
        CloseHandle(h);
        return cannot("create", EEXIST);
    }
    if (!removeMade(h)) {
        CloseHandle(h);
        return cannot("create", EIO);
    }
    made_ = h;
    target_ = finalPath(h, target_);
    return std::string();
}

std::string ReplacingOutput::prepare(const std::string &path) {
    discard();
    target_ = path;
    existed_ = false;
    seeks_ = true;
    const std::wstring wide = widened(path);
    HANDLE probe = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (why == ERROR_CANT_RESOLVE_FILENAME)
            return cannot("create", ELOOP);
        // A link into a missing folder may say either.
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) {
            std::string failure = makeLinkTarget(wide);
            if (!failure.empty())
                return failure;
        }
    } else {
        // The C runtime's stat does not see every device (wine's /dev/full,
        // say), but the file's own type tells.
        BY_HANDLE_FILE_INFORMATION about;
        const bool plain = GetFileType(probe) == FILE_TYPE_DISK && identity(probe, about) &&
                           !(about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (plain)
            target_ = finalPath(probe, path);
        CloseHandle(probe);
        if (!plain)
            return openInPlace(path);
        existed_ = true;
        // A read-only file is not written under Windows, by anyone.
        if (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return cannot("create", EACCES);
        HANDLE writable = CreateFileW(widened(target_).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (writable == INVALID_HANDLE_VALUE)
            return cannot("create", errnoOf(GetLastError()));
        CloseHandle(writable);
    }
    // The new file takes the output's permissions from the start.
    Permissions permissions;
    if (existed_)
        permissionsFor(widened(target_), permissions);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, permissions.descriptor(), FALSE};
    int error = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int n = 0; n < 100; ++n) {
        beside_ = besideName(target_, n);
        h = CreateFileW(widened(beside_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                        &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            break;
        error = errnoOf(GetLastError());
        if (error != EEXIST)
            break;
    }
    if (h != INVALID_HANDLE_VALUE) {
        if (!removeMade(h)) {
            CloseHandle(h);
            DeleteFileW(widened(beside_).c_str());
            beside_.clear();
            discard();
            return cannot("create", EIO);
        }
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            CloseHandle(h);  // still marked: it goes
            beside_.clear();
            discard();
            return cannot("create", EMFILE);
        }
        way_ = Way::Beside;
        return std::string();
    }
    std::string failure = copyBackOr(error);
    if (!failure.empty())
        discard();
    return failure;
}

std::string ReplacingOutput::takeName() {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    const std::wstring target = widened(target_);
    // A target made for a link is replaced now: it stays until then, and
    // is closed first, as a plain rename replaces no open file.
    HANDLE made = static_cast<HANDLE>(made_);
    made_ = nullptr;
    if (made) {
        markForDeletion(made, false);
        CloseHandle(made);
    }
    std::string failure;
    if (!markForDeletion(h, false))
        failure = cannot("create", EIO);
    else if (!renameByHandle(h, target))
        failure = cannot("create", errnoOf(GetLastError()));
    if (!failure.empty()) {
        markForDeletion(h, true);
        if (made)
            DeleteFileW(target.c_str());
        return failure;
    }
    beside_.clear();
    if (!namesFile(target, h))
        return kReplaced;
    return std::string();
}

void ReplacingOutput::discard() {
    // The file beside goes with its last handle: it is still marked; so is
    // a target made for a link.
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    if (made_)
        CloseHandle(static_cast<HANDLE>(made_));
    made_ = nullptr;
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
    // The rename goes by name: whoever may rename files in the folder can
    // have put another file, or a link, at the name beside meanwhile.
    struct stat mine, there;
    if (fstat(fd_, &mine) == 0 && (lstat(target_.c_str(), &there) != 0 ||
                                   mine.st_dev != there.st_dev || mine.st_ino != there.st_ino))
        return kReplaced;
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
