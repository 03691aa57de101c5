// vxeps_bench: the in-process benchmarks of the entry points, or, with
// --workload=..., one fixed workload (see workloads.h).
#include <string.h>

#include "bench/bench_api.h"
#include "bench/decode_benchmarks.h"
#include "bench/entry_benchmarks.h"
#include "bench/expansion_benchmarks.h"
#include "bench/thread_benchmarks.h"
#include "bench/workloads.h"

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (!strncmp(argv[i], "--workload=", 11))
            return runWorkload(argv[i] + 11, argc, argv);
    registerEntryBenchmarks();
    registerExpansionBenchmarks();
    registerDecodeBenchmarks();
    registerThreadBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
