// The GoogleTest side of the shared helpers: scratch paths named after the
// running test, and a ledger of the stand-in kernel's blocks and handles
// that reports through EXPECT. The helpers that need no GoogleTest (files,
// the kernel's books) come with it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel_books.h"
#include "test_files.h"

namespace vxtest {

// A fresh path under <build>/scratch/ for this test; the folder exists.
std::string scratchPath(const std::string &name);
// "mem:<prefix>-<this test's name>": a memory file of this test's own.
std::string memFileOfTest(const std::string &prefix);

// Notes the kernel's live blocks and open handles at construction; expectSame
// checks that they are back to those numbers.
class KernelLedger {
public:
    KernelLedger() : before_(KernelBooks::now()) {}
    void expectSame(const char *where = "") const {
        const KernelBooks after = KernelBooks::now();
        EXPECT_EQ(after.blocks, before_.blocks) << "live blocks " << where;
        EXPECT_EQ(after.handles, before_.handles) << "open handles " << where;
        EXPECT_EQ(after.strayBlockRequests, before_.strayBlockRequests)
            << "krnAllocBlock asked for other than a thread's six words, once " << where;
    }

private:
    KernelBooks before_;
};

}  // namespace vxtest
