// Loading the module, the same on every system but for the calls of
// module_loader_platform.h. Where the platform does not call DllMain, the
// host does: process attach after loading, process detach before unloading,
// as Windows would around LoadLibrary and FreeLibrary.
#include "host/module_loader.h"

#include "host/module_loader_platform.h"

namespace {

const char kModuleName[] = "VXEPS62N.dll";

template <typename Fn>
Fn entry(void *library, const char *name, unsigned number) {
    return reinterpret_cast<Fn>(platform::entryPoint(library, name, number));
}

}  // namespace

std::string defaultModulePath() {
    const std::string program = platform::programFile();
    const size_t cut = program.find_last_of(platform::FOLDER_ENDS);
    if (cut == std::string::npos)
        return kModuleName;
    return program.substr(0, cut + 1) + kModuleName;
}

std::string openModule(const std::string &path, LoadedModule &module) {
    module = LoadedModule();
    std::string why;
    void *library = platform::loadLibrary(path, why);
    if (!library)
        return why;
    module.fltInfo = entry<FltInfoFn>(library, "fltInfo", 100);
    module.fltLoad = entry<FltLoadFn>(library, "fltLoad", 101);
    module.fltSave = entry<FltSaveFn>(library, "fltSave", 102);
    if (!platform::CALLS_DLLMAIN)
        module.dllMain = entry<DllMainFn>(library, "DllMain", 0);
    if (!module.fltInfo || !module.fltLoad || !module.fltSave ||
        (!platform::CALLS_DLLMAIN && !module.dllMain)) {
        platform::unloadLibrary(library);
        module = LoadedModule();
        return platform::MISSING_ENTRY_POINTS;
    }
    if (module.dllMain && !module.dllMain(library, DLL_REASON_PROCESS_ATTACH, nullptr)) {
        platform::unloadLibrary(library);
        module = LoadedModule();
        return "the module refused to attach";
    }
    module.library = library;
    return std::string();
}

void closeModule(LoadedModule &module) {
    if (module.library) {
        if (module.dllMain)
            module.dllMain(module.library, DLL_REASON_PROCESS_DETACH, nullptr);
        platform::unloadLibrary(module.library);
    }
    module = LoadedModule();
}
