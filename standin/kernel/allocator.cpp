// Blocks for krnAlloc and krnAllocBlock, each behind a header that marks it
// live, so that freeing a block twice, or one the kernel never gave, stops
// the program where it happens; and the books the test controls read.
#include "kernel_private.h"

#include <cstdlib>
#include <cstring>

namespace standin {

AllocationBooks g_allocation;

namespace {

struct BlockHeader {
    uint64_t magic;
    uint64_t size;
};
const uint64_t BLOCK_MAGIC = 0x6b726e426c6f636bull;
const uint64_t FREED_MAGIC = 0x667265656420626bull;

}  // namespace

void *allocate(uint64_t size) {
    g_allocation.attempts.fetch_add(1);
    g_allocation.lastSize = size;
    if (failThisOne(g_allocation.failIn))
        return nullptr;
    if (size > 0x7fffffffu)
        return nullptr;
    BlockHeader *b =
        static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + (size ? size : 1)));
    if (!b)
        return nullptr;
    b->magic = BLOCK_MAGIC;
    b->size = size;
    int32_t fill = g_allocation.fillByte.load();
    if (fill >= 0)
        memset(b + 1, fill, size);
    g_allocation.live.fetch_add(1);
    return b + 1;
}

// The one block the module asks krnAllocBlock for: a thread's six words,
// three 32-bit numbers and three routines (24 bytes in 32 bits), one of them.
const uint32_t kThreadBlockSize = 3 * 4 + 3 * sizeof(void (*)());

void *allocateBlock(uint32_t size, uint32_t count) {
    g_allocation.lastBlockSize = size;
    g_allocation.lastBlockCount = count;
    if (size != kThreadBlockSize || count != 1)
        g_allocation.strayBlockRequests.fetch_add(1);
    if (!g_allocation.oddBlocks.load())
        return allocate((uint64_t)size * count);
    // A byte further on: an address with its low bit set, as nothing in the
    // contract rules out. The header stays aligned in front of the byte.
    unsigned char *b = static_cast<unsigned char *>(allocate((uint64_t)size * count + 1));
    return b ? b + 1 : nullptr;
}

void releaseBlock(void *block) {
    if (!block) {
        g_allocation.nullFrees.fetch_add(1);
        return;
    }
    // Every block of krnAlloc is aligned, so an odd one is one of the odd
    // blocks of krnAllocBlock, a byte behind its header's end.
    if ((uintptr_t)block & 1)
        block = static_cast<unsigned char *>(block) - 1;
    BlockHeader *b = static_cast<BlockHeader *>(block) - 1;
    if (b->magic != BLOCK_MAGIC)
        std::abort();  // not ours, or freed twice
    noteRelease(KCTL_RELEASE_FREE, b->size, -1);
    b->magic = FREED_MAGIC;
    g_allocation.live.fetch_sub(1);
    std::free(b);
}

}  // namespace standin
