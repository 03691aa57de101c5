/*
 * Checks that a fuzz run leaves the kernel as it found it. A ledger snapshots the kernel's books
 * when constructed and compares them in close, while a read guard swaps its own routine into the
 * kernel to count reads and inject faults. Failed checks end in fail, which aborts. A guard must
 * be gone before close, which demands the kernel's own routines.
 */
#include "fuzz/run_ledger.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "kernel_control.h"
#include "tests/support/module_attach.h"

namespace fuzzrun {

namespace {
const char *inputName = "(fuzzer input)";
}  // namespace

void attachModuleOnce() {
    if (!vxtest::attachModuleOnce())
        fail("the module refused the process attach");
}

// Keeps the pointer, not a copy, so the string must outlive any later fail.
void setInputName(const char *name) { inputName = name; }

void fail(const char *format, ...) {
    fprintf(stderr, "fuzz check failed on %s: ", inputName);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
    abort();
}

bool standsBehindStatement(const uint8_t *file, size_t size, int32_t position) {
    if (position <= 0 || static_cast<size_t>(position) > size)
        return false;
    if (file[position - 1] == '\n')
        return true;
    // At the very end of the file there is no byte to look at, so only a line feed before it
    // counts. The signed cast turns bytes from 0x80 up negative, which rejects them.
    return static_cast<size_t>(position) < size && static_cast<int8_t>(file[position]) >= 0x20;
}

namespace {
// The exchanged routine receives no object, so it finds its guard here.
thread_local ReadGuard *currentGuard = nullptr;
}

ReadGuard::ReadGuard(int64_t budget, const char *what)
    : slot_(&ReadGuard::read), fault_(), budget_(budget), reads_(0), what_(what) {
    FUZZ_CHECK(currentGuard == nullptr, "read guards do not nest");
    currentGuard = this;
    kernelOwnSeek();  // learnt while nothing is exchanged
    exchange();
}

ReadGuard::~ReadGuard() {
    exchange();
    currentGuard = nullptr;
}

// One swap installs the guard's routine and the next restores the kernel's, so calls must stay
// paired.
void ReadGuard::exchange() { krnExchangeIo(nullptr, &slot_, nullptr, nullptr, nullptr); }

void ReadGuard::checkRoutinesOwn(const char *after) {
    exchange();
    FUZZ_CHECK(kctlRoutinesAreOwn() == 1, "%s returned with the file routines exchanged", after);
    exchange();
}

int32_t VX_CALL ReadGuard::read(int32_t handle, void *buffer, uint32_t count) {
    ReadGuard *guard = currentGuard;
    if (++guard->reads_ > guard->budget_)
        fail("%s: read %lld without end in sight (budget %lld for this input)", guard->what_,
             static_cast<long long>(guard->reads_), static_cast<long long>(guard->budget_));
    const ReadFault &fault = guard->fault_;
    if (fault.kind != FAULT_NONE) {
        const int32_t at = kernelOwnSeek()(handle, 0, KRN_SEEK_CUR);
        // Widened to 64 bits so that a large count cannot wrap past the comparison.
        if (at >= 0 && static_cast<uint64_t>(at) + count > fault.position) {
            if (fault.kind == FAULT_READS_FAIL)
                return -1;
            // With the fault at 100, a read of 20 at 90 is cut to 10. From 100 on, FAULT_READS_END
            // gives 0 bytes, while the remaining kinds read on in full.
            if (fault.kind == FAULT_READS_END || static_cast<uint32_t>(at) < fault.position)
                count = static_cast<uint32_t>(at) >= fault.position
                            ? 0
                            : fault.position - static_cast<uint32_t>(at);
        }
    }
    // While exchanged, the slot holds the kernel's own routine.
    return guard->slot_(handle, buffer, count);
}

RunLedger::RunLedger() : before_(vxtest::KernelBooks::now()) {}

int64_t RunLedger::callsSoFar() const { return vxtest::KernelBooks::now().calls - before_.calls; }

void RunLedger::close(size_t inputSize, int64_t perByte, int64_t fixed, const char *what) const {
    const vxtest::KernelBooks after = vxtest::KernelBooks::now();
    FUZZ_CHECK(after.blocks == before_.blocks, "%s left %d live blocks (%d before)", what,
               after.blocks, before_.blocks);
    FUZZ_CHECK(after.handles == before_.handles, "%s left %d open handles (%d before)", what,
               after.handles, before_.handles);
    FUZZ_CHECK(kctlRoutinesAreOwn() == 1, "%s left the kernel's file routines exchanged", what);
    int64_t calls = after.calls - before_.calls;
    // With perByte 8 and fixed 16384, 1000 bytes allow 24384 calls.
    int64_t bound = perByte * static_cast<int64_t>(inputSize) + fixed;
    FUZZ_CHECK(calls <= bound,
               "%s made %lld kernel calls on %zu bytes (bound %lld): work not bounded by the input",
               what, static_cast<long long>(calls), inputSize, static_cast<long long>(bound));
}

}  // namespace fuzzrun
