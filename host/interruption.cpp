// The one piece of process-wide state of the host: a signal handler can
// reach nothing else. Under Windows the file beside the output is marked
// for deletion by the system itself (see output_file.cpp), which holds for
// any end of the process, so the console handler has nothing to remove; it
// only waits for a copy into OUT to end.
#include "host/interruption.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// Room for any path the host writes beside (PATH_MAX is 4096 on Linux).
char g_removeOnInterrupt[4096 + 16];

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int signal) {
    if (g_removeOnInterrupt[0])
        unlink(g_removeOnInterrupt);
    _exit(128 + signal);
}

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals)
        sigaddset(&set, s);
    return set;
}
#else
// Held while OUT is being copied into: the console handler runs on a thread
// of its own and waits for it.
SRWLOCK g_held = SRWLOCK_INIT;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    AcquireSRWLockExclusive(&g_held);
    // The status Windows gives a program ended by Ctrl-C.
    ExitProcess(0xC000013Au);
    return TRUE;
}
#endif

}  // namespace

#ifndef _WIN32
void installInterruptHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    action.sa_mask = interruptSet();
    for (int s : kSignals) {
        struct sigaction before;
        // A signal ignored when the program started (nohup, a shell's
        // background job) stays ignored, as with every other program.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    sigset_t set = interruptSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t set = interruptSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void removeOnInterrupt(const char *path) {
    const size_t n = path ? strlen(path) : 0;
    if (n >= sizeof g_removeOnInterrupt) {
        g_removeOnInterrupt[0] = 0;
        return;
    }
    memcpy(g_removeOnInterrupt, path ? path : "", n + 1);
}
#else
void installInterruptHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }
InterruptsHeld::InterruptsHeld() { AcquireSRWLockExclusive(&g_held); }
InterruptsHeld::~InterruptsHeld() { ReleaseSRWLockExclusive(&g_held); }
void removeOnInterrupt(const char *) {}
#endif
