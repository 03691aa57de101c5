// Small helpers shared by the tests: fixture and scratch paths, whole-file
// reads and writes, and a ledger of the stand-in kernel's blocks and handles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_control.h"

namespace vxtest {

// tests/fixtures/<name> in the source tree.
std::string fixturePath(const std::string &name);
// A fresh path under <build>/scratch/ for this test; the folder exists.
std::string scratchPath(const std::string &name);

std::string readFile(const std::string &path);          // "" when missing
bool writeFile(const std::string &path, const std::string &bytes);

// Notes the kernel's live blocks and open handles at construction; expectSame
// checks that they are back to those numbers.
class KernelLedger {
public:
    KernelLedger() : blocks_(kctlLiveBlocks()), handles_(kctlOpenHandles()) {}
    void expectSame(const char *where = "") const {
        EXPECT_EQ(kctlLiveBlocks(), blocks_) << "live blocks " << where;
        EXPECT_EQ(kctlOpenHandles(), handles_) << "open handles " << where;
    }
private:
    int32_t blocks_;
    int32_t handles_;
};

}  // namespace vxtest
