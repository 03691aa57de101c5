// The test platform layer: settings in, calls noted.
#include "fake_platform.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "one_copy_platform.h"

// Stands in for the platform by answering from one shared Settings object and recording what it
// was asked in one shared Calls object. A test calls reset, changes settings, runs the module,
// then reads the calls back. Thread-local slots are split in two: a table shared by the process
// says which slots are handed out, while the values live per thread. Setting or getting through a
// slot that is not handed out fails with 0 or null.
PlatformProcessLock platformOpenProcessLock() {
    return fakeplatform::settings().lockUnavailable ? 0 : 1;
}

namespace fakeplatform {
namespace {

const uint32_t kSlots = 64;
bool slotInUse[kSlots];
// One array per thread, so code can clear only the calling thread's value; other threads keep
// theirs when a slot is freed.
thread_local void *slotValue[kSlots];
uint32_t processErrorMode;
std::mutex mutex;

Settings &theSettings() {
    static Settings s;
    return s;
}
Calls &theCalls() {
    static Calls c;
    return c;
}

}  // namespace

Settings &settings() { return theSettings(); }
Calls &calls() { return theCalls(); }

// Slot values are not cleared here; platformTlsAlloc nulls the calling thread's value when it
// hands the slot out again.
void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    theSettings() = Settings();
    theCalls() = Calls();
    for (uint32_t i = 0; i < kSlots; ++i)
        slotInUse[i] = false;
    processErrorMode = 0;
}

uint32_t errorMode() { return processErrorMode; }
void setErrorMode(uint32_t mode) { processErrorMode = mode; }
void *valueOnThisThread(uint32_t slot) { return slot < kSlots ? slotValue[slot] : nullptr; }

}  // namespace fakeplatform

using namespace fakeplatform;

uint32_t platformTlsAlloc(PlatformThreadEndFn) {
    std::lock_guard<std::mutex> lock(mutex);
    theCalls().tlsAllocs++;
    // Refused calls are already counted above. With tlsSlotsLeft at 1, the first call lowers it to
    // 0 and the second is refused; -1 passes both tests and is never lowered.
    if (theSettings().tlsAllocFails || theSettings().tlsSlotsLeft == 0)
        return PLATFORM_TLS_OUT_OF_INDEXES;
    if (theSettings().tlsSlotsLeft > 0)
        theSettings().tlsSlotsLeft--;
    // Slot 0 is left unused so that a stale index of 0 reads as nothing.
    for (uint32_t i = 1; i < kSlots; ++i) {
        // The lowest free slot wins, so after a reset the first two allocations give 1 and 2.
        // Tests that name a slot by number depend on this order.
        if (!slotInUse[i]) {
            slotInUse[i] = true;
            slotValue[i] = nullptr;
            return i;
        }
    }
    return PLATFORM_TLS_OUT_OF_INDEXES;
}

int32_t platformTlsSetValue(uint32_t slot, void *value) {
    if (slot >= kSlots || !slotInUse[slot])
        return 0;
    slotValue[slot] = value;
    return 1;
}

void *platformTlsGetValue(uint32_t slot) {
    if (slot >= kSlots || !slotInUse[slot])
        return nullptr;
    return slotValue[slot];
}

void platformYield() { std::this_thread::yield(); }

void platformTlsFree(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex);
    theCalls().tlsFrees++;
    if (slot < kSlots) {
        slotInUse[slot] = false;
        slotValue[slot] = nullptr;
    }
}

uint32_t platformModuleFileName(void *, char *buffer, uint32_t size) {
    theCalls().nameCalls++;
    const std::string &name = theSettings().moduleFileName;
    switch (theSettings().nameResult) {
    case NameResult::Fails:
        return 0;
    case NameResult::CutOff:
    case NameResult::Whole:
        break;
    }
    // As GetModuleFileNameA: a name that does not fit is cut to size - 1
    // bytes and the size itself is returned.
    if (theSettings().nameResult == NameResult::CutOff || name.size() >= size) {
        // A forced CutOff may come with a name shorter than the buffer. Taking the smaller length
        // keeps the copy inside the name, and then only the returned size tells the caller of the
        // cut.
        uint32_t kept = size - 1 < name.size() ? size - 1 : static_cast<uint32_t>(name.size());
        std::memcpy(buffer, name.data(), kept);
        buffer[kept] = '\0';
        return size;
    }
    // The name is shorter than size here, so its terminator fits too: with a size of 512, 511
    // bytes pass and 512 do not.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<uint32_t>(name.size());
}

uint32_t platformSetErrorMode(uint32_t mode) {
    uint32_t previous = processErrorMode;
    processErrorMode = mode;
    return previous;
}

PlatformModule platformLoadLibrary(const char *path) {
    theCalls().loadedPaths.push_back(path);
    // Noted at the moment of the load, because a caller that puts the mode back afterwards leaves
    // no other trace of it.
    theCalls().errorModeDuringLoad.push_back(processErrorMode);
    return theSettings().loadResult;
}

void *platformProcAddress(PlatformModule module, const char *name) {
    theCalls().procNames.push_back(name);
    // The name is noted before this check, so a look-up that finds nothing still shows in
    // procNames.
    if (module != theSettings().loadResult)
        return nullptr;
    if (std::strcmp(name, "fltInfo") == 0)
        return theSettings().siblingInfo;
    if (std::strcmp(name, "fltLoad") == 0)
        return theSettings().siblingLoad;
    return nullptr;
}

void platformFreeLibrary(PlatformModule module) { theCalls().freedModules.push_back(module); }
