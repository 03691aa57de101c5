// A platform layer for tests, linked in place of the real one: it answers
// the lifecycle's module-name, loading and thread-local calls from settings
// and notes every call, so that each outcome the platform can give can be
// produced on demand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/platform.h"

namespace fakeplatform {

enum class NameResult { Whole, Fails, CutOff };

// A module handle the fake hands out when a load is to succeed.
const PlatformModule kSiblingHandle = 0x5150;

struct Settings {
    bool tlsAllocFails = false;
    int32_t tlsSlotsLeft = -1;  // slots TlsAlloc still hands out; -1 no end
    std::string moduleFileName = "C:\\apps\\img\\VXEPS62N.dll";
    NameResult nameResult = NameResult::Whole;
    PlatformModule loadResult = kSiblingHandle;
    void *siblingInfo = nullptr;  // what the loaded module has as "fltInfo"
    void *siblingLoad = nullptr;  // ... and as "fltLoad"
    bool lockUnavailable = false;  // the copies' shared lock cannot be had
};

struct Calls {
    std::vector<std::string> loadedPaths;
    std::vector<uint32_t> errorModeDuringLoad;
    std::vector<std::string> procNames;
    std::vector<PlatformModule> freedModules;
    int tlsAllocs = 0;
    int tlsFrees = 0;
    int nameCalls = 0;
    int siblingInfoCalls = 0;  // by the tests' own counting sibling
};

Settings &settings();
Calls &calls();
// Settings and calls back to their defaults; slots handed out are forgotten.
void reset();
// The process error mode as the fake keeps it.
uint32_t errorMode();
void setErrorMode(uint32_t mode);
// The calling thread's value of a slot, in use or given back.
void *valueOnThisThread(uint32_t slot);

}  // namespace fakeplatform
