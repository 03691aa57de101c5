#include "loaded_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "test_files.h"

namespace vxtest {

#ifdef _WIN32
bool isLoaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

void *entryOf(const std::string &path, const char *name) {
    HMODULE library = GetModuleHandleA(path.c_str());
    return library ? reinterpret_cast<void *>(GetProcAddress(library, name)) : nullptr;
}
#else
bool isLoaded(const std::string &path) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    dlclose(library);
    return true;
}

void *entryOf(const std::string &path, const char *name) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void *entry = dlsym(library, name);
    dlclose(library);
    return entry;
}
#endif

namespace {

TiffFilter lookUpTiffFilter() {
    TiffFilter f;
    const std::string path = buildPath("VXTIF62N.DLL");
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
#else
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!library)
        return f;
    f.info = reinterpret_cast<FltInfoFn>(entryOf(path, "fltInfo"));
    f.load = reinterpret_cast<FltLoadFn>(entryOf(path, "fltLoad"));
    return f;
}

}  // namespace

// Made once, by whichever thread asks first; the others wait for it.
const TiffFilter &tiffFilter() {
    static const TiffFilter f = lookUpTiffFilter();
    return f;
}

}  // namespace vxtest
