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

PlatformProcessLock platformOpenProcessLock() {
    // Named objects are seen by every process of the session: the name
    // carries the process, so that only the copies in this one share it.
    // The digits are written here rather than by wsprintfA, which would
    // bring user32.dll, and with it the window system, into every process
    // that loads the module.
    static const char kPrefix[] = "VXEPS62N.delegation.";
    char name[sizeof kPrefix + 8];
    for (uint32_t i = 0; i + 1 < sizeof kPrefix; ++i)
        name[i] = kPrefix[i];
    const uint32_t process = GetCurrentProcessId();
    for (uint32_t i = 0; i < 8; ++i)
        name[sizeof kPrefix - 1 + i] = "0123456789abcdef"[(process >> (28 - 4 * i)) & 0xF];
    name[sizeof kPrefix - 1 + 8] = '\0';
    return reinterpret_cast<PlatformProcessLock>(CreateMutexA(nullptr, FALSE, name));
}

void platformLockProcess(PlatformProcessLock lock) {
    // An abandoned mutex is taken all the same: whoever held it has gone.
    WaitForSingleObject(reinterpret_cast<HANDLE>(lock), INFINITE);
}

void platformUnlockProcess(PlatformProcessLock lock) {
    ReleaseMutex(reinterpret_cast<HANDLE>(lock));
}

void platformCloseProcessLock(PlatformProcessLock lock) {
    CloseHandle(reinterpret_cast<HANDLE>(lock));
}

uint32_t platformFileNameOfAddress(const void *address, char *buffer, uint32_t size) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return 0;
    return GetModuleFileNameA(module, buffer, size);
}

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
