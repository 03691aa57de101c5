// Native: dlopen and the entry points by name. No platform calls DllMain
// here, so module_loader.cpp does.
#include "host/module_loader_platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

const char FOLDER_ENDS[] = "/";
const char MISSING_ENTRY_POINTS[] = "the module lacks fltInfo, fltLoad, fltSave or DllMain";
const bool CALLS_DLLMAIN = false;

std::string programFile() {
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || (size_t)n >= sizeof path)
        return std::string();
    return std::string(path, (size_t)n);
}

void *loadLibrary(const std::string &path, std::string &why) {
    // A bare name would send dlopen to the library search path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    void *library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        why = std::string("cannot load the module: ") + (error ? error : "unknown error");
    }
    return library;
}

void *entryPoint(void *library, const char *name, unsigned) { return dlsym(library, name); }

void unloadLibrary(void *library) { dlclose(library); }

}  // namespace platform
