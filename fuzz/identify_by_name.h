// fltInfo of a file by its name, as a host that holds only the name asks
// it: opened and closed through the kernel, both of which must succeed.
// The load target's host callbacks and the threads target ask it so.
#pragma once

#include <string.h>

#include "fuzz/run_ledger.h"
#include "module/kernel.h"
#include "module/vxeps.h"

namespace fuzzrun {

// An unnamed namespace, so that each target keeps its own copy, compiled
// as the rest of its code is (the harness's without coverage counters, a
// target's own with them), as when each wrote it out.
namespace {

inline int32_t identifyByName(const char *name, ImageInfo *info) {
    memset(info, 0, sizeof *info);
    const int32_t handle = krnOpen(name, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0, "the host could not open %s", name);
    InfoRequest request = {0, handle, info};
    const int32_t result = fltInfo(&request);
    FUZZ_CHECK(krnClose(handle) == 0, "the host could not close %s", name);
    return result;
}

}  // namespace
}  // namespace fuzzrun
