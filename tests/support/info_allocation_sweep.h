// fltInfo with each of its allocations failing in turn, judged by the plain
// scan: only the blocks the plain scan takes too (the statement buffer and
// the definition texts) may turn the answer into RC_OUT_OF_MEMORY; any
// other allocation only makes the scan faster, and its failure must leave
// the answer, the fields written and the handle's position as they are.
#pragma once

#include <cstdint>
#include <string>

#include "module/vxeps.h"

struct InfoAnswer {
    int32_t result;
    ImageInfo info;
    int32_t position;  // where the handle stands afterwards
};

// fltInfo on the memory file memName, with its nth allocation failing (0:
// none). The kernel's counters start at 0 for the call.
InfoAnswer infoWithFailure(const std::string &memName, int32_t nth);

struct InfoSweepTally {
    int32_t outOfMemory;  // failures answered RC_OUT_OF_MEMORY
    int32_t unnoticed;    // failures that changed nothing
};

// Fails the 1st, 2nd, ... allocation of fltInfo on memName until a run no
// longer reaches the failure, and checks with gtest's EXPECT that
//  - the unfailed run answers as the plain scan does;
//  - a run that answers RC_OUT_OF_MEMORY allocated nothing after the failed
//    block, and the failed blocks of all such runs are, in order and by
//    size, exactly the blocks the plain scan takes;
//  - every other run answers as the unfailed one: result, every byte of
//    ImageInfo and the handle's position;
//  - no run keeps a block.
InfoSweepTally sweepInfoAllocations(const std::string &memName);
