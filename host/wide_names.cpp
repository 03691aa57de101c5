/*
 * Converts text between UTF-8 and UTF-16 in two passes, one that measures and one that fills, and
 * maps Windows error codes to errno values; elsewhere than Windows it compiles to nothing.
 */
#include "host/wide_names.h"

#ifdef _WIN32
#include <errno.h>

std::wstring widened(const std::string &utf8) {
    if (utf8.empty())
        return std::wstring();
    // The explicit length keeps a terminator out of the count: the three UTF-8 bytes of 日 give n =
    // 1. With flags 0, malformed bytes become U+FFFD and do not fail the call.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
    return wide;
}

std::string narrowed(const wchar_t *wide, size_t length) {
    if (length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, (int)length, nullptr, 0, nullptr, nullptr);
    // A failed conversion gives the same empty string as empty input.
    if (n <= 0)
        return std::string();
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, (int)length, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::string narrowed(const std::wstring &wide) { return narrowed(wide.data(), wide.size()); }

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
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    }
    // A code not listed above, 0 included, becomes EIO, so the result is never 0.
    return EIO;
}
#endif
