#include "bench/cycles.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>

double tscTicksPerSecond() {
    static const double rate = [] {
        using clock = std::chrono::steady_clock;
        const clock::time_point t0 = clock::now();
        const unsigned long long c0 = __rdtsc();
        clock::time_point t1;
        do
            t1 = clock::now();
        while (t1 - t0 < std::chrono::milliseconds(50));
        const unsigned long long c1 = __rdtsc();
        return (double)(c1 - c0) / std::chrono::duration<double>(t1 - t0).count();
    }();
    return rate;
}
#else
double tscTicksPerSecond() { return 0; }
#endif
