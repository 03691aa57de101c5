// The platform layer where there is no Windows: pthread keys for the
// thread-local slot, the dynamic loader for this module's own file name and
// for the sibling, and a process-wide word in place of the error mode.
#include "module/platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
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
    size_t length = strlen(full);
    uint32_t written;
    if (length >= size) {
        // Cut off, as GetModuleFileNameA does: size - 1 bytes and a zero.
        memcpy(buffer, full, size - 1);
        buffer[size - 1] = '\0';
        written = size;
    } else {
        memcpy(buffer, full, length + 1);
        written = static_cast<uint32_t>(length);
    }
    return written;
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
