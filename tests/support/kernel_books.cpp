#include "kernel_books.h"

#include "kernel_control.h"

namespace vxtest {

KernelBooks KernelBooks::now() {
    KernelBooks books;
    books.blocks = kctlLiveBlocks();
    books.handles = kctlOpenHandles();
    books.calls = kctlCallCount();
    books.strayBlockRequests = kctlStrayBlockRequests();
    return books;
}

}  // namespace vxtest
