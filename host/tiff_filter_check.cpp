#include "host/tiff_filter_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "host/commands.h"
#include "module/kernel.h"
#include "module/sibling_path.h"
#include "preview/binary_header.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#endif

namespace {

// The binary header with a TIFF section, read through the kernel as the
// module reads it; false for every other file and a name that no longer
// opens (a stream the module has read).
bool carriesTiffPreview(const char *moduleName) {
    const int32_t handle = krnOpen(moduleName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return false;
    uint8_t bytes[EPS_BINARY_HEADER_SIZE];
    const bool whole = krnRead(handle, bytes, sizeof bytes) == (int32_t)sizeof bytes;
    krnClose(handle);
    if (!whole || !hasBinaryMarker(bytes))
        return false;
    EpsBinaryHeader header;
    decodeBinaryHeader(bytes, &header);
    return header.tiffOffset != 0;
}

// The module's file name as the module has it; empty when the system does
// not tell (the module then finds no filter either).
std::string moduleFileName(FltInfoFn entry) {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(entry), &module))
        return std::string();
    char name[SIBLING_PATH_SIZE];
    const DWORD n = GetModuleFileNameA(module, name, sizeof name);
    return n == 0 || n >= sizeof name ? std::string() : std::string(name, n);
#else
    Dl_info where;
    char full[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(entry), &where) == 0 || !where.dli_fname ||
        !realpath(where.dli_fname, full))
        return std::string();
    return full;
#endif
}

// Loads the filter at `path` as the module does and lets it go again.
bool filterLoads(const std::string &path) {
#ifdef _WIN32
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(path.c_str());
    SetErrorMode(mode);
    if (!library)
        return false;
    const bool entries = GetProcAddress(library, "fltInfo") && GetProcAddress(library, "fltLoad");
    FreeLibrary(library);
#else
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    const bool entries = dlsym(library, "fltInfo") && dlsym(library, "fltLoad");
    dlclose(library);
#endif
    return entries;
}

}  // namespace

void TiffFilterCheck::warnBefore(const char *moduleName) {
    if (looked_ || !carriesTiffPreview(moduleName))
        return;
    looked_ = true;
    const std::string module = moduleFileName(module_.fltInfo);
    char path[SIBLING_PATH_SIZE];
    if (!module.empty() && module.size() < sizeof path) {
        memcpy(path, module.c_str(), module.size() + 1);
        if (makeSiblingPath(path, sizeof path) && filterLoads(path))
            return;
    }
    flushStandardOutput();
    fprintf(stderr,
            "epsfilter: warning: the TIFF filter VXTIF62N.DLL could not be loaded beside %s; "
            "files with a TIFF preview are not recognized\n",
            module.empty() ? "the module" : module.c_str());
}
