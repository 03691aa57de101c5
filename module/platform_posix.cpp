// The platform layer where there is no Windows: pthread keys for the
// thread-local slot, the dynamic loader for this module's own file name, for
// the sibling and for the file that holds a routine, a process-wide word in
// place of the error mode, and the C library's lock of the standard error
// stream in place of the named mutex.
#include "module/platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "a key fits a slot index");

uint32_t platformTlsAlloc(PlatformThreadEndFn onThreadEnd) {
    // No platform here tells the module that a thread ends, so the key's
    // destructor stands in for the thread detach.
    pthread_key_t key;
    if (pthread_key_create(&key, onThreadEnd) != 0)
        return PLATFORM_TLS_OUT_OF_INDEXES;
    return static_cast<uint32_t>(key);
}

int32_t platformTlsSetValue(uint32_t slot, void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0 ? 1 : 0;
}

void *platformTlsGetValue(uint32_t slot) {
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void platformTlsFree(uint32_t slot) { pthread_key_delete(static_cast<pthread_key_t>(slot)); }

void platformYield() { sched_yield(); }

// Copies of the module loaded from two folders share no variable here, and
// a named semaphore would outlive a process that dies holding it. The one
// lock that every copy in the process can name, and that goes with the
// process, is the C library's own lock of a stream all of them see. It may
// be taken again by its holder, and the delegation holds it only around an
// exchange of the kernel's routines; writes to the stream wait that long.
PlatformProcessLock platformOpenProcessLock() { return 1; }

void platformLockProcess(PlatformProcessLock) { flockfile(stderr); }

void platformUnlockProcess(PlatformProcessLock) { funlockfile(stderr); }

void platformCloseProcessLock(PlatformProcessLock) {}

// Copies a zero-terminated name as GetModuleFileNameA does: cut to size - 1
// bytes and the size returned when it does not fit.
static uint32_t copyName(const char *name, char *buffer, uint32_t size) {
    if (size == 0)
        return 0;
    size_t length = strlen(name);
    if (length >= size) {
        memcpy(buffer, name, size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    memcpy(buffer, name, length + 1);
    return static_cast<uint32_t>(length);
}

uint32_t platformFileNameOfAddress(const void *address, char *buffer, uint32_t size) {
    Dl_info where;
    if (dladdr(address, &where) == 0 || where.dli_fname == nullptr || where.dli_fname[0] == '\0')
        return 0;
    return copyName(where.dli_fname, buffer, size);
}

uint32_t platformModuleFileName(void *, char *buffer, uint32_t size) {
    // The instance a host hands over here is not a loader handle one can ask
    // about; the loader finds the file that holds this very routine instead.
    if (size == 0)
        return 0;
    Dl_info where;
    if (dladdr(reinterpret_cast<void *>(&platformModuleFileName), &where) == 0 ||
        where.dli_fname == nullptr || where.dli_fname[0] == '\0')
        return 0;
    // The loader may report the name as it was asked for; the sibling is
    // looked for beside the file itself, so make it a full path.
    char full[PATH_MAX];
    if (realpath(where.dli_fname, full) == nullptr)
        return 0;
    return copyName(full, buffer, size);
}

// The process error mode only governs message boxes on Windows; it is kept
// here so that the lifecycle sets and restores it the same way everywhere.
static uint32_t processErrorMode;

uint32_t platformSetErrorMode(uint32_t mode) {
    return __atomic_exchange_n(&processErrorMode, mode, __ATOMIC_SEQ_CST);
}

PlatformModule platformLoadLibrary(const char *path) {
    return reinterpret_cast<PlatformModule>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

void *platformProcAddress(PlatformModule module, const char *name) {
    return dlsym(reinterpret_cast<void *>(module), name);
}

void platformFreeLibrary(PlatformModule module) { dlclose(reinterpret_cast<void *>(module)); }
