#include "fuzz/lifecycle_platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <utility>

#include "tests/lifecycle/one_copy_platform.h"

PlatformProcessLock platformOpenProcessLock() { return 1; }

namespace lifeplatform {
namespace {

const uint32_t kSlots = 64;
std::mutex mutex;
bool inUse[kSlots];
std::map<std::pair<int32_t, uint32_t>, void *> values;  // (thread, slot) -> value
std::vector<void *> givenBack;                          // values of slots given back
int32_t loads, frees;
uint32_t lastMade = PLATFORM_TLS_OUT_OF_INDEXES;
uint32_t errorMode;
thread_local int32_t threadNumber = 0;

Settings &theSettings() {
    static Settings s;
    return s;
}

}  // namespace

Settings &settings() { return theSettings(); }

std::string programFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string whole(path);
    return whole.substr(0, whole.rfind('/'));
}
void setThreadNumber(int32_t number) { threadNumber = number; }
int32_t siblingLoads() { return loads; }
int32_t siblingFrees() { return frees; }

uint32_t lastSlotMade() { return lastMade; }

bool slotInUse(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex);
    return slot < kSlots && inUse[slot];
}

bool freeSlotLeft() {
    std::lock_guard<std::mutex> lock(mutex);
    for (uint32_t i = 1; i < kSlots; ++i)
        if (!inUse[i])
            return true;
    return false;
}

void *valueOf(int32_t number, uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = values.find({number, slot});
    return found != values.end() && slot < kSlots && inUse[slot] ? found->second : nullptr;
}

int32_t valuesHeld() {
    std::lock_guard<std::mutex> lock(mutex);
    int32_t n = static_cast<int32_t>(givenBack.size());
    for (const auto &entry : values)
        n += entry.second != nullptr;
    return n;
}

std::vector<void *> takeAllValues() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<void *> all = givenBack;
    for (const auto &entry : values)
        if (entry.second != nullptr)
            all.push_back(entry.second);
    values.clear();
    givenBack.clear();
    for (uint32_t i = 0; i < kSlots; ++i)
        inUse[i] = false;
    return all;
}

}  // namespace lifeplatform

using namespace lifeplatform;

uint32_t platformTlsAlloc(PlatformThreadEndFn) {
    std::lock_guard<std::mutex> lock(mutex);
    lastMade = PLATFORM_TLS_OUT_OF_INDEXES;
    if (theSettings().tlsAllocFails)
        return lastMade;
    // Slot 0 is never handed out, so that an index of 0 reads as nothing.
    for (uint32_t i = 1; i < kSlots; ++i) {
        if (!inUse[i]) {
            inUse[i] = true;
            lastMade = i;
            break;
        }
    }
    return lastMade;
}

int32_t platformTlsSetValue(uint32_t slot, void *value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot >= kSlots || !inUse[slot])
        return 0;
    values[{threadNumber, slot}] = value;
    return 1;
}

void *platformTlsGetValue(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot >= kSlots || !inUse[slot])
        return nullptr;
    auto found = values.find({threadNumber, slot});
    return found != values.end() ? found->second : nullptr;
}

void platformYield() { std::this_thread::yield(); }

void platformTlsFree(uint32_t slot) {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot >= kSlots || !inUse[slot])
        return;
    inUse[slot] = false;
    // Every thread's value is gone from the slot; what it held is kept aside.
    for (auto entry = values.begin(); entry != values.end();) {
        if (entry->first.second == slot) {
            if (entry->second != nullptr)
                givenBack.push_back(entry->second);
            entry = values.erase(entry);
        } else {
            ++entry;
        }
    }
}

uint32_t platformModuleFileName(void *, char *buffer, uint32_t size) {
    if (theSettings().name == NameResult::FAILS || size == 0)
        return 0;
    const std::string name = theSettings().name == NameResult::LONG_FOLDER
                                 ? "/" + std::string(size - 9, 'd') + "/x.dll"
                                 : programFolder() + "/VXEPS62N.dll";
    if (theSettings().name == NameResult::CUT_OFF || name.size() >= size) {
        size_t kept = size - 1 < name.size() ? size - 1 : name.size();
        memcpy(buffer, name.data(), kept);
        buffer[kept] = '\0';
        return size;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<uint32_t>(name.size());
}

uint32_t platformSetErrorMode(uint32_t mode) {
    return __atomic_exchange_n(&errorMode, mode, __ATOMIC_SEQ_CST);
}

PlatformModule platformLoadLibrary(const char *path) {
    if (theSettings().siblingMissing)
        return theSettings().missingAnswer;
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr)
        ++loads;
    return reinterpret_cast<PlatformModule>(library);
}

void *platformProcAddress(PlatformModule module, const char *name) {
    return dlsym(reinterpret_cast<void *>(module), name);
}

void platformFreeLibrary(PlatformModule module) {
    ++frees;
    dlclose(reinterpret_cast<void *>(module));
}
