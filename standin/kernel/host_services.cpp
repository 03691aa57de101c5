// The services for hosts (host_services.h): what a command-line host needs
// to hand the module its standard streams, to see a write fail after the
// module was done, and to say why a file call failed.
#include "host_services.h"

#include "kernel_private.h"

using namespace standin;

extern "C" {

int32_t khostBindDescriptor(const char *name, int32_t fd, int32_t seeks) {
    if (!name || !*name || isMemName(name) || fd < 0)
        return 0;
    return bindDescriptor(name, fd, seeks != 0) ? 1 : 0;
}

void khostUnbindDescriptor(const char *name) {
    if (name)
        unbindDescriptor(name);
}

int32_t khostDeferredWriteFailures(void) { return g_files.deferredWriteFailures.load(); }

int32_t khostServeBytes(const char *name, const void *data, uint32_t size) {
    if (!isMemName(name))
        return 0;
    viewMemoryFile(name, data, size);
    return 1;
}

void khostForgetBytes(const char *name) {
    if (isMemName(name))
        removeMemoryFile(name);
}

int32_t khostServeStream(const char *name, const void *head, uint32_t headSize, int32_t fd) {
    if (!name || !*name || isMemName(name) || fd < 0 || (!head && headSize))
        return 0;
    serveStream(name, head, headSize, fd);
    return 1;
}

int32_t khostEndStream(const char *name) { return name ? endStream(name) : 0; }

int32_t khostMemoryEndsSeen(void) { return g_files.memoryEndsSeen.load(); }

int32_t khostTakeSystemError(void) { return takeSystemError(); }

}  // extern "C"
