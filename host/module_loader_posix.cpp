// Native: dlopen and the entry points by name. No platform calls DllMain
// here, so the host does: process attach after loading, process detach
// before unloading, as Windows would around LoadLibrary and FreeLibrary.
#include "host/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

const char kModuleName[] = "VXEPS62N.dll";

template <typename Fn>
Fn byName(void *library, const char *name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

std::string defaultModulePath() {
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || (size_t)n >= sizeof path)
        return kModuleName;
    std::string dir(path, (size_t)n);
    size_t cut = dir.rfind('/');
    if (cut == std::string::npos)
        return kModuleName;
    return dir.substr(0, cut + 1) + kModuleName;
}

std::string openModule(const std::string &path, LoadedModule &module) {
    module = LoadedModule();
    // A bare name would send dlopen to the library search path.
    std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    void *library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        return std::string("cannot load the module: ") + (why ? why : "unknown error");
    }
    module.fltInfo = byName<FltInfoFn>(library, "fltInfo");
    module.fltLoad = byName<FltLoadFn>(library, "fltLoad");
    module.fltSave = byName<FltSaveFn>(library, "fltSave");
    module.dllMain = byName<DllMainFn>(library, "DllMain");
    if (!module.fltInfo || !module.fltLoad || !module.fltSave || !module.dllMain) {
        dlclose(library);
        module = LoadedModule();
        return "the module lacks fltInfo, fltLoad, fltSave or DllMain";
    }
    if (!module.dllMain(library, DLL_REASON_PROCESS_ATTACH, nullptr)) {
        dlclose(library);
        module = LoadedModule();
        return "the module refused to attach";
    }
    module.library = library;
    return std::string();
}

void closeModule(LoadedModule &module) {
    if (module.library) {
        module.dllMain(module.library, DLL_REASON_PROCESS_DETACH, nullptr);
        dlclose(module.library);
    }
    module = LoadedModule();
}
