// Google Benchmark where the build has it, the built-in timing loop where it
// does not: the benchmarks are written once against the library's API.
#pragma once

#ifdef VX_BUILTIN_TIMING
#include "bench/mini_benchmark.h"
#else
#include <benchmark/benchmark.h>
#endif

// Wall-clock time in `unit`, with the fastest and slowest repetitions
// beside the median, for the spread the tables show.
void timedIn(benchmark::internal::Benchmark *b, benchmark::TimeUnit unit);
