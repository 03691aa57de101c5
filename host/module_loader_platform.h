// The few system calls module_loader.cpp makes, one file for each system:
// module_loader_posix.cpp (dlopen) and module_loader_win32.cpp
// (LoadLibraryA).
#pragma once

#include <string>

namespace platform {

// The program's own file, or an empty text when the system cannot tell.
std::string programFile();
// The characters that end a folder's part of a path.
extern const char FOLDER_ENDS[];

// The library at `path`, loaded; null and why not when it cannot be.
void *loadLibrary(const std::string &path, std::string &why);
// An entry point natively by its name, under Windows by its number, as the
// toolkit's kernel finds it; null when the library lacks it.
void *entryPoint(void *library, const char *name, unsigned number);
void unloadLibrary(void *library);

// What is said of a module that lacks an entry point the host looks for.
extern const char MISSING_ENTRY_POINTS[];
// The platform itself calls DllMain around loading and unloading (Windows);
// elsewhere the host does.
extern const bool CALLS_DLLMAIN;

}  // namespace platform
