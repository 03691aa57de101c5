// A CPU may have an instruction set that the system does not let a program
// use: the wider registers are only saved across a thread switch where the
// system has switched that state on, which XGETBV tells. The CPU's own
// answers come from the compiler's runtime, which asks cpuid once for the
// process; asked at each call, cpuid would cost a load tens of microseconds
// inside a virtual machine, where every cpuid leaves the guest.
#include "raster/hex/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)

#include <stdint.h>

namespace {

enum : uint32_t {
    XCR0_YMM = 0x6,   // SSE and AVX state
    XCR0_ZMM = 0xE6,  // and the mask registers and both halves of the 512-bit ones
};

// Only where the runtime found AVX, which it reports only where the system
// has XSAVE switched on (the instruction faults otherwise).
uint32_t savedState() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

}  // namespace

bool cpuHasSse2() {
    __builtin_cpu_init();  // cheap once done; the module may run before constructors
    return __builtin_cpu_supports("sse2");
}

bool cpuHasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           (savedState() & XCR0_YMM) == XCR0_YMM;
}

bool cpuHasAvx512() {
    __builtin_cpu_init();
    return cpuHasAvx2() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && (savedState() & XCR0_ZMM) == XCR0_ZMM;
}

#else

bool cpuHasSse2() { return false; }
bool cpuHasSsse3() { return false; }
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }

#endif
