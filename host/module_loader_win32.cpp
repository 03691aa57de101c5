// Windows: LoadLibraryW and the entry points by number, as the toolkit's
// kernel finds them. The platform itself calls DllMain. Paths are UTF-8
// here, as everywhere in the program.
#include "host/module_loader_platform.h"

#include <windows.h>

#include <vector>

#include "host/wide_names.h"

namespace platform {

const char FOLDER_ENDS[] = "\\/:";
const char MISSING_ENTRY_POINTS[] = "the module lacks entry point 100, 101 or 102";
const bool CALLS_DLLMAIN = true;

std::string programFile() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size());
    if (n == 0 || n >= path.size())
        return std::string();
    return narrowed(path.data(), n);
}

void *loadLibrary(const std::string &path, std::string &why) {
    HMODULE library = LoadLibraryW(widened(path).c_str());
    if (!library)
        why = "cannot load the module (error " + std::to_string(GetLastError()) + ")";
    return library;
}

void *entryPoint(void *library, const char *, unsigned number) {
    return reinterpret_cast<void *>(
        GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(number)));
}

void unloadLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace platform
