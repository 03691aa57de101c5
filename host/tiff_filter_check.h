// Whether the module has its TIFF filter. Without it the module takes a
// file with a TIFF preview for none it reads and says no more; the host
// cannot ask the module, so it looks where the module looks (the module's
// own file, its name part replaced by VXTIF62N.DLL) and loads what it finds
// there as the module does, with the same two entry points. What the module
// loaded already is only counted once more, so the answer is the module's.
#pragma once

#include "host/module_loader.h"

class TiffFilterCheck {
public:
    explicit TiffFilterCheck(const LoadedModule &module) : module_(module) {}

    // Before the answer for the file the module is given as `moduleName`:
    // when the file carries a TIFF preview and the filter cannot be
    // loaded, a warning on stderr, once a run.
    void warnBefore(const char *moduleName);

private:
    const LoadedModule &module_;
    bool looked_ = false;  // the filter was looked for
};
