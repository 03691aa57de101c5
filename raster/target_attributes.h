// The instruction sets the vector paths are built for, one function at a
// time: the files compile for any x86 target (the 32-bit DLL's included)
// without a build-wide flag, and each path is called only where the CPU and
// the system say it may run.
#pragma once

#define VX_TARGET_SSE2 __attribute__((target("sse2")))
#define VX_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VX_TARGET_AVX2 __attribute__((target("avx2")))
#define VX_TARGET_AVX512                                                                           \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2")))
