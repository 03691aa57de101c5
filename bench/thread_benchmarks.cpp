// The built module (VXEPS62N beside this program, loaded as a host loads it)
// on 1, 2, 4 and 8 threads at once, each thread on its own file: loads of
// format 16 (the writer's text) and of format 63 (the binary header and an
// 8-bit grey TIFF, handed to the TIFF filter), and saves. Each iteration
// gives every thread of a pool one job and waits for all of them; the rate
// is all threads' file bytes over the wall-clock time, so that against the
// run of one thread it is the speed-up. The kernel's exchange of file
// routines is the thread's own (`_thread`, the default) or one table for
// the process (`_process`, kctlProcessWideExchange).
//
// The files are disk files, so that no thread waits for another's file:
// in the folder VX_BENCH_DIR names (run_all.sh gives a memory-backed one),
// else the current one; they are removed afterwards. Before timing, each
// thread's first job is checked (every row against the picture, the saved
// file byte for byte); while timed, every job's result is counted, and a
// failed one makes the run an error. Beside the rate, how much of the
// time the threads ran (`busy`) and the rate over their processor time.
#include "bench/thread_benchmarks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_api.h"
#include "bench/bench_host.h"
#include "bench/pictures.h"
#include "bench/preview_file.h"
#include "host/module_loader.h"
#include "kernel_control.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

const int32_t kSide = 2000;
const uint32_t kChunk = 64 * 1024;
const int64_t kThreadCounts[] = {1, 2, 4, 8};

enum Job { LOAD_TEXT, LOAD_PREVIEW, SAVE };

// Seconds of processor time the calling thread has had.
double threadSeconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME &t) {
        return (double)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
#endif
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string benchFolder() {
    const char *dir = getenv("VX_BENCH_DIR");
    return dir && *dir ? std::string(dir) + "/" : std::string();
}

// The pictures and files every run shares, made once.
struct ThreadFiles {
    PicturePattern pattern;
    EpsText text;
    std::string preview;
    LoadedModule module;
    std::string opened;  // why the module could not be loaded; "" when it was
};

const ThreadFiles &threadFiles() {
    static ThreadFiles *files = [] {
        ThreadFiles *f = new ThreadFiles;
        f->pattern = makePattern(kSide);
        f->text = writerText(f->pattern, kSide, kSide);
        f->preview = tiffPreviewFile(f->pattern, kSide, kSide);
        f->opened = openModule(defaultModulePath(), f->module);
        return f;
    }();
    return *files;
}

// Threads that wait for a job, all run it at once, and report back.
class Pool {
public:
    explicit Pool(int count, std::function<bool(int)> job) : job_(job) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { serve(i); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }
    // One job on every thread; how many of them failed.
    int runOnce() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++generation_;
        pending_ = (int)threads_.size();
        failed_ = 0;
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
        return failed_;
    }

private:
    void serve(int index) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_)
                    return;
                seen = generation_;
            }
            const bool ok = job_(index);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!ok)
                ++failed_;
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::function<bool(int)> job_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    int pending_ = 0, failed_ = 0;
    bool quit_ = false;
};

// Each thread's own file and what it expects there.
std::string fileOf(Job job, int index) {
    static const char *const kinds[] = {"load16", "load63", "save"};
    return benchFolder() + "vxeps_threads_" + kinds[job] + "_" + std::to_string(index) + ".eps";
}

bool runJob(const ThreadFiles &f, Job job, const std::string &name, bool check) {
    if (job == SAVE) {
        if (saveWith(f.module.fltSave, name.c_str(), f.pattern, kSide, kSide) != RC_OK)
            return false;
        return !check || vxtest::readFile(name) == f.text.text;
    }
    RowTally tally;
    if (check) {
        tally.expect = &f.pattern;
        tally.rowBytes = kSide;
    }
    const int32_t rc = loadWith(f.module.fltLoad, f.module.fltInfo, name.c_str(), kChunk, &tally);
    return rc == RC_OK && tally.rows == kSide && tally.mismatches == 0;
}

void benchThreads(benchmark::State &state, Job job, bool processWide) {
    const int threads = (int)state.range(0);
    const ThreadFiles &f = threadFiles();
    if (!f.opened.empty()) {
        state.SkipWithError(("the module: " + f.opened).c_str());
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < threads; ++i) {
        names.push_back(fileOf(job, i));
        const std::string &bytes = job == LOAD_PREVIEW ? f.preview : f.text.text;
        if (job != SAVE && !vxtest::writeFile(names.back(), bytes)) {
            state.SkipWithError(("cannot write " + names.back()).c_str());
            return;
        }
    }
    kctlProcessWideExchange(processWide ? 1 : 0);
    // Each thread's first job is checked; its processor time is read before
    // and after the timed jobs, by jobs of their own.
    enum Phase { CHECK, START, TIMED, END } phase = CHECK;
    std::vector<double> cpu((size_t)threads, 0.0);
    int failed = 0;
    double wall = 0;
    {
        Pool pool(threads, [&](int i) {
            switch (phase) {
            case START:
                cpu[(size_t)i] = -threadSeconds();
                return true;
            case END:
                cpu[(size_t)i] += threadSeconds();
                return true;
            default:
                return runJob(f, job, names[(size_t)i], phase == CHECK);
            }
        });
        if (pool.runOnce() != 0) {
            state.SkipWithError("a thread's first job did not give the picture");
        } else {
            phase = START;
            pool.runOnce();
            phase = TIMED;
            const double t0 = wallSeconds();
            for (auto _ : state)
                failed += pool.runOnce();
            wall = wallSeconds() - t0;
            phase = END;
            pool.runOnce();
        }
    }
    kctlProcessWideExchange(0);
    for (const std::string &name : names)
        remove(name.c_str());
    if (state.error_occurred())
        return;
    if (failed)
        state.SkipWithError((std::to_string(failed) + " jobs failed while timed").c_str());
    const double fileBytes = (double)(job == LOAD_PREVIEW ? f.preview.size() : f.text.text.size());
    state.counters["file"] = benchmark::Counter(fileBytes * threads,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jobs"] =
        benchmark::Counter((double)threads, benchmark::Counter::kIsIterationInvariantRate);
    // The share of the wall-clock time the threads were running: below 1,
    // the machine gave them less than a processor each (other work, fewer
    // processors than threads), and the rate is bound by that, not by the
    // module; at 1, a rate that does not grow with threads is contention.
    double busy = 0;
    for (double c : cpu)
        busy += c;
    state.counters["busy"] = benchmark::Counter(wall > 0 ? busy / (wall * threads) : 0);
    // The rate over the processor time the jobs had, all threads together.
    state.counters["file_per_cpu_s"] =
        benchmark::Counter(busy > 0 ? fileBytes * threads * (double)state.iterations() / busy : 0);
}

}  // namespace

void registerThreadBenchmarks() {
    static const struct {
        const char *name;
        Job job;
        bool processWide;
    } kRuns[] = {
        {"threads_load16_thread", LOAD_TEXT, false},  {"threads_load16_process", LOAD_TEXT, true},
        {"threads_load63_thread", LOAD_PREVIEW, false}, {"threads_load63_process", LOAD_PREVIEW, true},
        {"threads_save_thread", SAVE, false},         {"threads_save_process", SAVE, true},
    };
    for (const auto &run : kRuns) {
        auto *b = benchmark::RegisterBenchmark(
            run.name, [&run](benchmark::State &s) { benchThreads(s, run.job, run.processWide); });
        for (int64_t n : kThreadCounts)
            b->Arg(n);
        timedIn(b, benchmark::kMillisecond);
    }
}
