// Loading the filter module the way the toolkit's kernel does.
#pragma once

#include <string>

#include "module/vxeps.h"

struct LoadedModule {
    void *library = nullptr;
    FltInfoFn fltInfo = nullptr;
    FltLoadFn fltLoad = nullptr;
    FltSaveFn fltSave = nullptr;
    DllMainFn dllMain = nullptr;  // called by the host only where the platform does not
};

// The module file beside this program.
std::string defaultModulePath();

// Loads the module at `path` and finds its entry points. Returns an empty
// text on success, otherwise why it failed (nothing stays loaded then).
std::string openModule(const std::string &path, LoadedModule &module);

// Unloads what openModule loaded.
void closeModule(LoadedModule &module);
