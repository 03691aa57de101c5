// Windows: LoadLibraryA and the entry points by number, as the toolkit's
// kernel finds them. The platform itself calls DllMain.
#include "host/module_loader.h"

#include <windows.h>

namespace {

const char kModuleName[] = "VXEPS62N.dll";

FARPROC byNumber(HMODULE library, unsigned number) {
    return GetProcAddress(library, MAKEINTRESOURCEA(number));
}

}  // namespace

std::string defaultModulePath() {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return kModuleName;
    std::string dir(path, n);
    size_t cut = dir.find_last_of("\\/:");
    if (cut == std::string::npos)
        return kModuleName;
    return dir.substr(0, cut + 1) + kModuleName;
}

std::string openModule(const std::string &path, LoadedModule &module) {
    module = LoadedModule();
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library)
        return "cannot load the module (error " + std::to_string(GetLastError()) + ")";
    module.fltInfo = reinterpret_cast<FltInfoFn>(reinterpret_cast<void *>(byNumber(library, 100)));
    module.fltLoad = reinterpret_cast<FltLoadFn>(reinterpret_cast<void *>(byNumber(library, 101)));
    module.fltSave = reinterpret_cast<FltSaveFn>(reinterpret_cast<void *>(byNumber(library, 102)));
    if (!module.fltInfo || !module.fltLoad || !module.fltSave) {
        FreeLibrary(library);
        module = LoadedModule();
        return "the module lacks entry point 100, 101 or 102";
    }
    module.library = library;
    return std::string();
}

void closeModule(LoadedModule &module) {
    if (module.library)
        FreeLibrary(static_cast<HMODULE>(module.library));
    module = LoadedModule();
}
