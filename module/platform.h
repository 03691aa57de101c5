// The thin layer between the module and the platform: thread-local storage
// and yielding, this module's own file name, the process error mode and
// loading of other modules for the lifecycle; the lock that every copy of
// the module in a process shares, and the file that holds a routine, for
// the TIFF delegation. On 32-bit Windows these are the Windows calls
// themselves; elsewhere they are built from pthread keys, the dynamic loader
// and the C library. Only the lifecycle and the TIFF delegation use it.
#pragma once

#include <stdint.h>

enum : uint32_t {
    PLATFORM_TLS_OUT_OF_INDEXES = 0xFFFFFFFFu,  // TlsAlloc's failure value
    PLATFORM_SEM_FAILCRITICALERRORS = 0x0001u,
    PLATFORM_SEM_NOOPENFILEERRORBOX = 0x8000u,
};

// A loaded module as LoadLibraryA gives it: a number, below 32 for failure.
typedef uintptr_t PlatformModule;

// Called with a thread's non-null slot value when that thread ends, where the
// platform sends no thread detach of its own (pthread keys). On Windows the
// thread detach in DllMain does this work and the routine is never called.
typedef void (*PlatformThreadEndFn)(void *value);

// TlsAlloc: a new slot, or PLATFORM_TLS_OUT_OF_INDEXES.
uint32_t platformTlsAlloc(PlatformThreadEndFn onThreadEnd);
// TlsSetValue: nonzero on success.
int32_t platformTlsSetValue(uint32_t slot, void *value);
// TlsGetValue: null on a thread that never set the slot.
void *platformTlsGetValue(uint32_t slot);
// TlsFree.
void platformTlsFree(uint32_t slot);

// Gives the rest of the calling thread's time slice to another thread, for
// the waits of the TIFF delegation, each of which another thread's
// exchange of the kernel's routines ends (Sleep(0)).
void platformYield();

// A lock shared by every copy of this module in the process, whatever
// folder each was loaded from: a mutex named after the process
// (GetCurrentProcessId, CreateMutexA; WaitForSingleObject and
// ReleaseMutex; CloseHandle). Null when it cannot be had. The lock may be
// taken again by the thread that holds it.
typedef uintptr_t PlatformProcessLock;
PlatformProcessLock platformOpenProcessLock();
void platformLockProcess(PlatformProcessLock lock);
void platformUnlockProcess(PlatformProcessLock lock);
void platformCloseProcessLock(PlatformProcessLock lock);

// The full file name of the module that holds `address`, as
// platformModuleFileName writes it (GetModuleHandleExA with the address,
// then GetModuleFileNameA); 0 when no module holds it or the name cannot be
// had.
uint32_t platformFileNameOfAddress(const void *address, char *buffer, uint32_t size);

// GetModuleFileNameA for this module: the length written without the zero;
// 0 when the name cannot be had; `size` when it was cut off.
uint32_t platformModuleFileName(void *instance, char *buffer, uint32_t size);

// SetErrorMode: sets the process error mode, returns the one before.
uint32_t platformSetErrorMode(uint32_t mode);

// LoadLibraryA, GetProcAddress, FreeLibrary.
PlatformModule platformLoadLibrary(const char *path);
void *platformProcAddress(PlatformModule module, const char *name);
void platformFreeLibrary(PlatformModule module);
