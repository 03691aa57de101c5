// Windows: LoadLibraryA and the entry points by number, as the toolkit's
// kernel finds them. The platform itself calls DllMain.
#include "host/module_loader_platform.h"

#include <windows.h>

namespace platform {

const char FOLDER_ENDS[] = "\\/:";
const char MISSING_ENTRY_POINTS[] = "the module lacks entry point 100, 101 or 102";
const bool CALLS_DLLMAIN = true;

std::string programFile() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return std::string();
    return std::string(path, n);
}

void *loadLibrary(const std::string &path, std::string &why) {
    HMODULE library = LoadLibraryA(path.c_str());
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
