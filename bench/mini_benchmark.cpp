#include "bench/mini_benchmark.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>

namespace benchmark {

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::unique_ptr<internal::Benchmark>> &registry() {
    static std::vector<std::unique_ptr<internal::Benchmark>> all;
    return all;
}

std::string g_filter = ".";
double g_minTime = 0.5;
int g_repetitions = 1;
bool g_aggregatesOnly = false;

struct Run {
    double secondsPerIteration = 0;
    int64_t iterations = 0;
    std::map<std::string, double> shown;    // counters as displayed
    std::map<std::string, bool> perSecond;  // shown as a rate
    std::string label, error;
};

// A value with an SI prefix, as the library prints counters.
std::string withPrefix(double v, double oneK) {
    static const char *up[] = {"", "k", "M", "G", "T"};
    static const char *down[] = {"", "m", "u", "n", "p"};
    char out[64];
    int i = 0;
    if (v != 0 && fabs(v) < 1) {
        while (fabs(v) < 1 && i < 4) {
            v *= oneK;
            ++i;
        }
        snprintf(out, sizeof out, "%.5g%s", v, down[i]);
    } else {
        while (fabs(v) >= oneK && i < 4) {
            v /= oneK;
            ++i;
        }
        snprintf(out, sizeof out, "%.5g%s", v, up[i]);
    }
    return out;
}

double unitScale(TimeUnit u) {
    switch (u) {
    case kSecond:
        return 1;
    case kMillisecond:
        return 1e3;
    case kMicrosecond:
        return 1e6;
    default:
        return 1e9;
    }
}

const char *unitName(TimeUnit u) {
    switch (u) {
    case kSecond:
        return "s";
    case kMillisecond:
        return "ms";
    case kMicrosecond:
        return "us";
    default:
        return "ns";
    }
}

Run runOnce(internal::Benchmark &b, const std::vector<int64_t> &args) {
    double minTime = b.minTime_ > 0 ? b.minTime_ : g_minTime;
    int64_t iterations = 1;
    for (;;) {
        State state(iterations, args);
        b.fn_(state);
        Run r;
        r.iterations = iterations;
        r.label = state.label();
        r.error = state.error();
        if (!r.error.empty())
            return r;
        double s = state.seconds();
        bool enough = s >= minTime || iterations >= 1000000000;
        if (enough) {
            r.secondsPerIteration = s / (double)iterations;
            for (auto &kv : state.counters) {
                double v = kv.second.value;
                int f = kv.second.flags;
                if (f & Counter::kIsIterationInvariant)
                    v *= (double)iterations;
                if (f & Counter::kAvgIterations)
                    v /= (double)iterations;
                if (f & Counter::kIsRate)
                    v /= s;
                if (f & Counter::kInvert)
                    v = 1 / v;
                r.shown[kv.first] = v;
                r.perSecond[kv.first] = (f & Counter::kIsRate) && !(f & Counter::kInvert);
            }
            if (state.bytes() > 0)
                r.shown["bytes_per_second"] = (double)state.bytes() / s;
            return r;
        }
        double grow = s > 1e-9 ? minTime * 1.4 / s : 10;
        if (grow > 10)
            grow = 10;
        int64_t next = (int64_t)((double)iterations * grow);
        iterations = next > iterations ? next : iterations + 1;
    }
}

void print(const std::string &name, const Run &r, TimeUnit unit, double oneKFor) {
    if (!r.error.empty()) {
        printf("%-40s ERROR OCCURRED: '%s'\n", name.c_str(), r.error.c_str());
        return;
    }
    printf("%-40s %12.4g %s %10lld", name.c_str(), r.secondsPerIteration * unitScale(unit),
           unitName(unit), (long long)r.iterations);
    for (auto &kv : r.shown) {
        double oneK = kv.first == "bytes_per_second" ? 1024 : oneKFor;
        std::string v = withPrefix(kv.second, oneK);
        if (kv.first == "bytes_per_second")
            printf(" %sB/s", withPrefix(kv.second, 1024).c_str());
        else
            printf(" %s=%s%s", kv.first.c_str(), v.c_str(), r.perSecond.at(kv.first) ? "/s" : "");
    }
    if (!r.label.empty())
        printf(" %s", r.label.c_str());
    printf("\n");
    fflush(stdout);
}

}  // namespace

void State::startTimer() {
    running_ = true;
    startedAt_ = now();
}

void State::stopTimer() {
    if (!running_)
        return;
    seconds_ += now() - startedAt_;
    running_ = false;
}

void State::PauseTiming() { stopTimer(); }
void State::ResumeTiming() { startTimer(); }

internal::Benchmark *RegisterBenchmark(const char *name, std::function<void(State &)> fn) {
    registry().emplace_back(new internal::Benchmark(name, fn));
    return registry().back().get();
}

void Initialize(int *argc, char **argv) {
    for (int i = 1; i < *argc; ++i) {
        const char *a = argv[i];
        if (!strncmp(a, "--benchmark_filter=", 19))
            g_filter = a + 19;
        else if (!strncmp(a, "--benchmark_min_time=", 21))
            g_minTime = atof(a + 21);
        else if (!strncmp(a, "--benchmark_repetitions=", 24))
            g_repetitions = atoi(a + 24);
        else if (!strcmp(a, "--benchmark_report_aggregates_only=true"))
            g_aggregatesOnly = true;
        else if (!strncmp(a, "--benchmark_", 12))
            continue;  // other options of the library
        else
            fprintf(stderr, "unknown option %s\n", a);
    }
    if (g_repetitions < 1)
        g_repetitions = 1;
}

size_t RunSpecifiedBenchmarks() {
    // A leading '-' runs what the rest does not match, as the library does.
    const bool negated = !g_filter.empty() && g_filter[0] == '-';
    std::regex filter(negated ? g_filter.substr(1) : g_filter);
    size_t ran = 0;
    printf("%-40s %15s %10s  counters (built-in timing loop, wall clock)\n", "Benchmark", "Time",
           "Iterations");
    for (auto &b : registry()) {
        std::vector<std::vector<int64_t>> argSets = b->args_;
        if (argSets.empty())
            argSets.push_back({});
        for (auto &args : argSets) {
            std::string name = b->name_;
            for (int64_t a : args)
                name += "/" + std::to_string(a);
            if (std::regex_search(name, filter) == negated)
                continue;
            std::vector<Run> runs;
            for (int rep = 0; rep < g_repetitions; ++rep) {
                runs.push_back(runOnce(*b, args));
                if (!g_aggregatesOnly || g_repetitions == 1 || !runs.back().error.empty())
                    print(name, runs.back(), b->unit_, 1000);
                if (!runs.back().error.empty())
                    break;
            }
            if (g_repetitions > 1 && runs[0].error.empty()) {
                // The run whose time is the median stands for all.
                std::vector<Run> sorted = runs;
                std::sort(sorted.begin(), sorted.end(), [](const Run &x, const Run &y) {
                    return x.secondsPerIteration < y.secondsPerIteration;
                });
                print(name + "_median", sorted[sorted.size() / 2], b->unit_, 1000);
                print(name + "_min", sorted.front(), b->unit_, 1000);
                print(name + "_max", sorted.back(), b->unit_, 1000);
            }
            ++ran;
        }
    }
    return ran;
}

void Shutdown() {}

}  // namespace benchmark
