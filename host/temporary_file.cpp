#include "host/temporary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "host/wide_names.h"
#else
#include <unistd.h>
#endif

#ifdef _WIN32
int makeUnnamedFile(int &error) {
    // The wide calls: the temporary folder is often under the user's own
    // folder, whose name may lie outside the ANSI code page.
    wchar_t folder[MAX_PATH + 2];
    wchar_t name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(sizeof folder / sizeof folder[0], folder);
    if (n == 0 || n >= sizeof folder / sizeof folder[0]) {
        error = n == 0 ? errnoOf(GetLastError()) : ENAMETOOLONG;
        return -1;
    }
    if (!GetTempFileNameW(folder, L"eps", 0, name)) {
        error = errnoOf(GetLastError());
        return -1;
    }
    // GetTempFileNameW made the file; this handle takes it over and takes it
    // away when it closes (every duplicate included).
    HANDLE h = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = errnoOf(GetLastError());
        DeleteFileW(name);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        error = EMFILE;
        CloseHandle(h);
    }
    return fd;
}

int dupDescriptor(int fd) { return _dup(fd); }

void closeDescriptor(int fd) {
    if (fd >= 0)
        _close(fd);
}
#else
int makeUnnamedFile(int &error) {
    const char *folder = getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(folder, O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Folders that take no unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/epsfilter.XXXXXX";
    fd = mkstemp(&name[0]);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

int dupDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void closeDescriptor(int fd) {
    if (fd >= 0)
        close(fd);
}
#endif
