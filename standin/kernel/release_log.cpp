// The order in which blocks and handles are given back: while a test has it
// on, every krnFree of a live block and every close of an open handle is
// written down, the block by its size, so that a test can read back in
// which order an entry point released what it took.
#include "kernel_private.h"

#include <vector>

namespace standin {

namespace {

std::mutex g_releaseMutex;
std::atomic<int32_t> g_recording{0};
std::vector<KctlRelease> &g_releases = *new std::vector<KctlRelease>;

}  // namespace

void noteRelease(int32_t kind, uint64_t size, int32_t handle) {
    if (!g_recording.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_releaseMutex);
    KctlRelease r = {kind, size > 0xffffffffu ? 0xffffffffu : (uint32_t)size, handle};
    g_releases.push_back(r);
}

void recordReleases(bool on) {
    std::lock_guard<std::mutex> lock(g_releaseMutex);
    g_releases.clear();
    g_recording = on ? 1 : 0;
}

int32_t releasesSoFar(KctlRelease *out, int32_t most) {
    std::lock_guard<std::mutex> lock(g_releaseMutex);
    int32_t n = 0;
    for (const KctlRelease &r : g_releases) {
        if (n >= most)
            break;
        if (out)
            out[n] = r;
        ++n;
    }
    return (int32_t)g_releases.size();
}

}  // namespace standin
