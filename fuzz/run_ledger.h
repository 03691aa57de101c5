// What every fuzz run must leave behind: the kernel's bookkeeping as it was
// before the run, its own file routines in place, and no more kernel calls
// than a fixed multiple of the input's size. A run that breaks any of these
// stops the process with a message naming the input, so that libFuzzer
// keeps the input and a replay names the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz/faults.h"
#include "module/kernel.h"
#include "tests/support/kernel_books.h"

namespace fuzzrun {

// Called before every run: attaches the module once per process the way the
// platform would (tests/support/module_attach.h), and fails the run when
// that attach was refused.
void attachModuleOnce();

// The name a failure message gives for the input (a corpus file in a replay).
void setInputName(const char *name);

// Prints "fuzz check failed: ..." with the input's name and aborts.
[[noreturn]] void fail(const char *format, ...);

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzzrun::fail(__VA_ARGS__);                                                          \
    } while (0)

// True when position stands where the statement reader may leave a handle
// after a complete statement: behind a line feed, or on a printable byte
// that follows a closing word.
bool standsBehindStatement(const uint8_t *file, size_t size, int32_t position);

// While it lives, every krnRead of the calling thread is counted, and the
// read past the budget stops the run at once with a message: a loop that
// reads without end is reported where it loops, not by the fuzzer's timeout.
// It works by exchanging the kernel's read routine (krnExchangeIo).
class ReadGuard {
public:
    ReadGuard(int64_t budget, const char *what);
    ~ReadGuard();
    ReadGuard(const ReadGuard &) = delete;
    ReadGuard &operator=(const ReadGuard &) = delete;
    // Fails unless the kernel's routines, the guard's own put back for the
    // moment, are the kernel's own.
    void checkRoutinesOwn(const char *after);
    // Raises the budget by more reads, for work the input's size does not
    // bound (a TIFF preview's, bounded by its pixels).
    void allow(int64_t more) { budget_ += more; }
    // Reads go wrong as the fault says until clearFault.
    void setFault(const ReadFault &fault) { fault_ = fault; }
    void clearFault() { fault_ = ReadFault(); }

private:
    static int32_t VX_CALL read(int32_t handle, void *buffer, uint32_t count);
    void exchange();
    KrnReadFn slot_;
    ReadFault fault_;
    int64_t budget_;
    int64_t reads_;
    const char *what_;
};

class RunLedger {
public:
    RunLedger();
    // Fails unless blocks, handles and routines are as at construction and
    // the kernel calls since then are at most perByte * inputSize + fixed.
    void close(size_t inputSize, int64_t perByte, int64_t fixed, const char *what) const;
    int64_t callsSoFar() const;

private:
    vxtest::KernelBooks before_;
};

}  // namespace fuzzrun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
