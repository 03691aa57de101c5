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

// On a decoder's entry point: everything it calls that the file can see is
// inlined into it, under the entry point's own instruction set. That is how
// the vector loop of hex_vector_parts.h, which carries no instruction set of
// its own, takes each decoder's; a plain always_inline would have the
// compiler refuse the step's intrinsics inside the loop before the loop
// reaches its caller.
#define VX_INLINE_ALL __attribute__((flatten))
