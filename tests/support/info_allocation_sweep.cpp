/*
 * Checks fltInfo's answer against a plain scan, then repeats the call with the first, second,
 * third and further allocation failing. Each run must either answer RC_OUT_OF_MEMORY with
 * ImageInfo untouched or give the unfailed answer. The sweep ends at the first run that makes
 * fewer allocations than the number set to fail. The sizes of the blocks whose failure ended a
 * call are then held against those the plain scan recorded.
 */
#include "info_allocation_sweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_control.h"
#include "module/kernel.h"
#include "reference_scan.h"
#include "test_support.h"

namespace {

const int kFill = 0x5A;  // what the host put in ImageInfo before the call

// Compares all bytes, fields left unwritten included, so both structs must have been filled with
// kFill beforehand.
bool same(const InfoAnswer &a, const InfoAnswer &b) {
    return a.result == b.result && a.position == b.position &&
           std::memcmp(&a.info, &b.info, sizeof a.info) == 0;
}

std::string describe(const InfoAnswer &a) {
    return "result " + std::to_string(a.result) + ", " + std::to_string(a.info.width) + " x " +
           std::to_string(a.info.height) + ", " + std::to_string(a.info.bitsPerPixel) +
           " bits, handle at " + std::to_string(a.position);
}

}  // namespace

InfoAnswer infoWithFailure(const std::string &memName, int32_t nth) {
    InfoAnswer answer;
    std::memset(&answer.info, kFill, sizeof answer.info);
    const int32_t handle = krnOpen(memName.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    EXPECT_GE(handle, 0) << memName;
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &answer.info;
    // Comes after krnOpen, so that nth counts from fltInfo's first allocation; nth = 0 lets all
    // succeed.
    kctlReset();
    kctlFailAllocation(nth);
    answer.result = fltInfo(&request);
    kctlFailAllocation(0);
    EXPECT_EQ(kctlIsOpen(handle), 1) << "fltInfo closed the host's handle";
    // Must be read before krnClose, as the position is part of the answer.
    answer.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    return answer;
}

InfoSweepTally sweepInfoAllocations(const std::string &memName) {
    InfoSweepTally tally = {0, 0};

    InfoAnswer plain;
    std::memset(&plain.info, kFill, sizeof plain.info);
    std::vector<uint32_t> textBlocks;
    const int32_t handle = krnOpen(memName.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    plain.result = referenceScan(handle, &plain.info, &textBlocks);
    plain.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);

    const InfoAnswer unfailed = infoWithFailure(memName, 0);
    EXPECT_TRUE(same(unfailed, plain))
        << "fltInfo: " << describe(unfailed) << "; the plain scan: " << describe(plain);

    ImageInfo untouched;
    std::memset(&untouched, kFill, sizeof untouched);
    std::vector<uint32_t> failedBlocks;
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        vxtest::KernelLedger ledger;
        const InfoAnswer got = infoWithFailure(memName, nth);
        // Both values belong to the run just made and must be fetched before the next one resets
        // them.
        const int32_t attempted = kctlAllocationCount();
        const uint32_t lastSize = kctlLastAllocSize();
        ledger.expectSame();
        // The failure never struck: if fltInfo allocates 3 times, nth = 4 counts 3 and ends the
        // sweep.
        if (attempted < nth) {
            EXPECT_TRUE(same(got, unfailed)) << describe(got);
            break;
        }
        if (got.result == RC_OUT_OF_MEMORY) {
            EXPECT_EQ(attempted, nth) << "allocated again after the failure that ended the call";
            EXPECT_EQ(std::memcmp(&got.info, &untouched, sizeof untouched), 0)
                << "RC_OUT_OF_MEMORY with ImageInfo written";
            failedBlocks.push_back(lastSize);
            tally.outOfMemory++;
        } else {
            // fltInfo got by without the block, so the failure must not show in the result,
            // ImageInfo or position.
            EXPECT_TRUE(same(got, unfailed))
                << "failed: " << describe(got) << "; unfailed: " << describe(unfailed);
            tally.unnoticed++;
        }
        // Stops a sweep in which the allocation count keeps up with nth.
        if (nth == 100000) {
            ADD_FAILURE() << "allocations without end";
            break;
        }
    }
    // Order counts as well as size, since both lists grow in the order of allocation.
    EXPECT_EQ(failedBlocks, textBlocks)
        << "sizes of the failed blocks that answered RC_OUT_OF_MEMORY, against the blocks the "
           "plain scan takes (the statement buffer, then each definition text)";
    return tally;
}
