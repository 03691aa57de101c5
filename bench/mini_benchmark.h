// A small stand-in for the part of Google Benchmark that the benchmarks use,
// for builds where the library is not available (the Windows build run under
// wine). The same sources compile against either; figures are wall-clock
// time, calibrated the way the library does it: the iteration count grows
// until one run lasts at least the minimum time.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

class Counter {
public:
    enum Flags {
        kDefaults = 0,
        kIsRate = 1 << 0,
        kIsIterationInvariant = 1 << 2,
        kIsIterationInvariantRate = kIsRate | kIsIterationInvariant,
        kAvgIterations = 1 << 3,
        kInvert = 1 << 30,
    };
    enum OneK { kIs1000 = 1000, kIs1024 = 1024 };
    Counter(double v = 0, Flags f = kDefaults, OneK k = kIs1000) : value(v), flags(f), oneK(k) {}
    double value;
    Flags flags;
    OneK oneK;
};

inline Counter::Flags operator|(Counter::Flags a, Counter::Flags b) {
    return (Counter::Flags)((int)a | (int)b);
}

class State {
public:
    struct Value {
        Value() {}
        ~Value() {}
    };
    struct Iterator {
        State *state;
        int64_t left;
        bool operator!=(const Iterator &) {
            if (left > 0)
                return true;
            state->stopTimer();
            return false;
        }
        void operator++() { --left; }
        Value operator*() const { return Value(); }
    };
    State(int64_t iterations, const std::vector<int64_t> &args)
        : iterations_(iterations), args_(args) {}
    Iterator begin() {
        startTimer();
        return Iterator{this, error_.empty() ? iterations_ : 0};
    }
    Iterator end() { return Iterator{this, 0}; }
    int64_t range(size_t i = 0) const { return i < args_.size() ? args_[i] : 0; }
    int64_t iterations() const { return iterations_; }
    void SetBytesProcessed(int64_t bytes) { bytes_ = bytes; }
    void SetLabel(const std::string &label) { label_ = label; }
    void SkipWithError(const char *message) { error_ = message; }
    bool error_occurred() const { return !error_.empty(); }
    void PauseTiming();
    void ResumeTiming();

    std::map<std::string, Counter> counters;

    // Read by the runner.
    double seconds() const { return seconds_; }
    int64_t bytes() const { return bytes_; }
    const std::string &label() const { return label_; }
    const std::string &error() const { return error_; }

private:
    void startTimer();
    void stopTimer();
    int64_t iterations_;
    std::vector<int64_t> args_;
    int64_t bytes_ = 0;
    std::string label_, error_;
    double seconds_ = 0, startedAt_ = 0;
    bool running_ = false;
};

namespace internal {
class Benchmark {
public:
    Benchmark(const std::string &name, std::function<void(State &)> fn) : name_(name), fn_(fn) {}
    Benchmark *Arg(int64_t a) {
        args_.push_back({a});
        return this;
    }
    Benchmark *Args(const std::vector<int64_t> &a) {
        args_.push_back(a);
        return this;
    }
    Benchmark *Unit(TimeUnit u) {
        unit_ = u;
        return this;
    }
    Benchmark *MinTime(double seconds) {
        minTime_ = seconds;
        return this;
    }
    Benchmark *UseRealTime() { return this; }  // wall clock is all it has
    // The fastest and slowest repetitions are always shown.
    Benchmark *ComputeStatistics(const std::string &, double (*)(const std::vector<double> &)) {
        return this;
    }

    std::string name_;
    std::function<void(State &)> fn_;
    std::vector<std::vector<int64_t>> args_;
    TimeUnit unit_ = kNanosecond;
    double minTime_ = 0;
};
}  // namespace internal

internal::Benchmark *RegisterBenchmark(const char *name, std::function<void(State &)> fn);

void Initialize(int *argc, char **argv);
size_t RunSpecifiedBenchmarks();
void Shutdown();

template <class T>
inline void DoNotOptimize(T const &value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace benchmark
