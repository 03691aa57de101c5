// The platform calls of the TIFF delegation's copies (module/platform.h) for
// a platform layer of the tests' own, where the module's objects are linked
// into the test program and so come in one copy: the copies' lock is a
// recursive mutex of the program's, and no routine is another copy's.
// Exactly one source file of such a platform layer includes this, after
// module/platform.h; it defines the calls there but platformOpenProcessLock.
#pragma once

#include <mutex>

#include "module/platform.h"

namespace oneplatformcopy {
inline std::recursive_mutex &processLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace oneplatformcopy

// platformOpenProcessLock is the including file's: whether the lock can be
// had at all is its platform's answer.
void platformLockProcess(PlatformProcessLock) { oneplatformcopy::processLock().lock(); }
void platformUnlockProcess(PlatformProcessLock) { oneplatformcopy::processLock().unlock(); }
void platformCloseProcessLock(PlatformProcessLock) {}

uint32_t platformFileNameOfAddress(const void *, char *, uint32_t) { return 0; }
