// The platform layer on Windows: the calls themselves.
#include "module/platform.h"

#include <windows.h>

uint32_t platformTlsAlloc(PlatformThreadEndFn) {
    // DllMain's thread detach frees each thread's value here.
    return TlsAlloc();
}

int32_t platformTlsSetValue(uint32_t slot, void *value) { return TlsSetValue(slot, value) ? 1 : 0; }

void *platformTlsGetValue(uint32_t slot) { return TlsGetValue(slot); }

void platformTlsFree(uint32_t slot) { TlsFree(slot); }

void platformYield() { Sleep(0); }

uint32_t platformModuleFileName(void *instance, char *buffer, uint32_t size) {
    return GetModuleFileNameA(static_cast<HMODULE>(instance), buffer, size);
}

uint32_t platformSetErrorMode(uint32_t mode) { return SetErrorMode(mode); }

PlatformModule platformLoadLibrary(const char *path) {
    return reinterpret_cast<PlatformModule>(LoadLibraryA(path));
}

void *platformProcAddress(PlatformModule module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void platformFreeLibrary(PlatformModule module) { FreeLibrary(reinterpret_cast<HMODULE>(module)); }
