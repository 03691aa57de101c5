// A DLL that notes the thread notifications it gets, loaded just before the
// module and freed just after it: a thread that attached to it and never
// detached attached to the module too, and still holds the block the module
// made for it. Windows itself starts such threads now and then (the thread
// pool), and the module's process detach cannot reach their blocks.
#include <windows.h>

namespace {
const int kMaxThreads = 1024;
DWORD attached[kMaxThreads];
volatile LONG attachedCount;
DWORD detached[kMaxThreads];
volatile LONG detachedCount;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        LONG i = InterlockedIncrement(&attachedCount) - 1;
        if (i < kMaxThreads)
            attached[i] = GetCurrentThreadId();
    } else if (reason == DLL_THREAD_DETACH) {
        LONG i = InterlockedIncrement(&detachedCount) - 1;
        if (i < kMaxThreads)
            detached[i] = GetCurrentThreadId();
    }
    return TRUE;
}

// Threads that attached and have not detached; -1 when there were too many
// to tell.
extern "C" __declspec(dllexport) int threadsStillAttached() {
    LONG a = attachedCount, d = detachedCount;
    if (a > kMaxThreads || d > kMaxThreads)
        return -1;
    int alive = 0;
    for (LONG i = 0; i < a; ++i) {
        bool gone = false;
        for (LONG j = 0; j < d && !gone; ++j)
            gone = detached[j] == attached[i];
        alive += gone ? 0 : 1;
    }
    return alive;
}
