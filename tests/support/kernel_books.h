// The stand-in kernel's books at one moment: live blocks, open handles, the
// calls made so far and the krnAllocBlock calls with other arguments than a
// thread block's. A test's KernelLedger and a fuzz run's RunLedger
// both compare the books after a call with the books before it.
#pragma once

#include <cstdint>

namespace vxtest {

struct KernelBooks {
    int32_t blocks = 0;
    int32_t handles = 0;
    int64_t calls = 0;
    int32_t strayBlockRequests = 0;
    static KernelBooks now();
};

}  // namespace vxtest
