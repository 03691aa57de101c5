// A CPU may have an instruction set that the system does not let a program
// use: the wider registers are only saved across a thread switch where the
// system has switched that state on, which XGETBV tells.
#include "raster/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <stdint.h>

namespace {

enum : uint32_t {
    // cpuid 1
    EDX_SSE2 = 1u << 26,
    ECX_SSSE3 = 1u << 9,
    ECX_OSXSAVE = 1u << 27,
    ECX_AVX = 1u << 28,
    // cpuid 7, subleaf 0
    EBX_AVX2 = 1u << 5,
    EBX_BMI2 = 1u << 8,
    EBX_AVX512F = 1u << 16,
    EBX_AVX512BW = 1u << 30,
    EBX_AVX512VL = 1u << 31,
    ECX_AVX512VBMI = 1u << 1,
    ECX_AVX512VBMI2 = 1u << 6,
    // XCR0: the register state the system saves
    XCR0_YMM = 0x6,   // SSE and AVX state
    XCR0_ZMM = 0xE6,  // and the mask registers and both halves of the 512-bit ones
};

struct Leaves {
    uint32_t ecx1, edx1, ebx7, ecx7;
};

Leaves leaves() {
    Leaves l = {0, 0, 0, 0};
    uint32_t a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        l.ecx1 = c;
        l.edx1 = d;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        l.ebx7 = b;
        l.ecx7 = c;
    }
    return l;
}

// The register state the system saves, or 0 where it does not say.
uint64_t savedState(const Leaves &l) {
    if (!(l.ecx1 & ECX_OSXSAVE)) return 0;
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t)high << 32 | low;
}

bool all(uint32_t bits, uint32_t wanted) { return (bits & wanted) == wanted; }

}  // namespace

bool cpuHasSse2() { return all(leaves().edx1, EDX_SSE2); }

bool cpuHasSsse3() { return all(leaves().ecx1, ECX_SSSE3); }

bool cpuHasAvx2() {
    const Leaves l = leaves();
    return all(l.ecx1, ECX_AVX) && all(l.ebx7, EBX_AVX2) && (savedState(l) & XCR0_YMM) == XCR0_YMM;
}

bool cpuHasAvx512() {
    const Leaves l = leaves();
    return cpuHasAvx2() && all(l.ebx7, EBX_AVX512F | EBX_AVX512BW | EBX_AVX512VL | EBX_BMI2) &&
           all(l.ecx7, ECX_AVX512VBMI | ECX_AVX512VBMI2) && (savedState(l) & XCR0_ZMM) == XCR0_ZMM;
}

#else

bool cpuHasSse2() { return false; }
bool cpuHasSsse3() { return false; }
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }

#endif
