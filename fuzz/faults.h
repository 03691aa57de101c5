// What goes wrong in a fuzz run, read from the input's first bytes (as
// libspng's fuzzer takes its flags from its input): which kernel call or
// host routine fails, where, and how.
//
// Four bytes: byte 0, low four bits the kind, high four bits a variant
// (how a routine answers, how much of a write goes through); bytes 1 to 3,
// little-endian, where (the n-th call, a file position or a row). All zero
// is a run without a fault.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "module/kernel.h"
#include "tests/support/test_host.h"

namespace fuzzrun {

enum FaultKind : uint8_t {
    FAULT_NONE = 0,
    FAULT_ALLOCATION,  // the at-th krnAlloc/krnAllocBlock (from 1) gives null
    FAULT_READS_END,   // the file ends at position at: reads stop there
    FAULT_READS_FAIL,  // reads that reach position at answer -1
    FAULT_READ_SHORT,  // reads that cross position at stop there; later ones go on
    FAULT_OPEN,        // the at-th krnOpen (from 1) fails
    FAULT_WRITE,       // the at-th krnWrite (from 1) falls short (variant: how)
    FAULT_HOST,        // a host routine answers otherwise at call or row at
    FAULT_KINDS
};

enum { FAULT_BYTES = 4 };

struct FaultPlan {
    FaultKind kind;
    uint8_t variant;  // 0 to 15
    uint32_t at;      // 0 to 2^24 - 1
};

// The plan in data[0, FAULT_BYTES); a kind beyond the ones known, or one the
// target cannot make, is no fault, and a call numbered 0 is the first. The
// caller has FAULT_BYTES bytes.
FaultPlan readFaultPlan(const uint8_t *data, uint32_t kindsAllowed);
inline uint32_t faultBit(FaultKind kind) { return 1u << kind; }

// Answers other than success for a host routine, by variant: every one is
// "anything but 1" for rowSink, getInfo and convertRow.
int32_t failingAnswer(uint8_t variant);

// Reads as a fault plan makes them, on every handle of the calling thread
// while the fault is set: positions are the real file's, asked of the
// kernel's own seek routine, so that the fault stays put whoever seeks.
struct ReadFault {
    FaultKind kind = FAULT_NONE;  // FAULT_READS_END, _FAIL or _SHORT
    uint32_t position = 0;
};

// The bytes of a file of `size` bytes that a reader sees whole under the
// fault: reads that end early or fail at a position look, to a reader that
// takes "fewer bytes than asked" as the end, like a file cut there.
size_t bytesBeforeFault(const ReadFault &fault, size_t size);

// Makes the at-th krnWrite of the calling thread (1 = the next) fall short
// while it lives: the test host's write fault with the kept bytes chosen by
// the input. Variant 0 answers -1 and writes nothing; the others put
// through 0, 1, 2, 9, 60, 119, 121 or count - 1 bytes (a write asked for
// fewer is not short).
class WriteFault : public vxtest::WriteFault {
public:
    WriteFault(uint32_t nth, uint8_t variant);
    uint32_t writes() const { return static_cast<uint32_t>(writesSeen()); }
};

// The kernel's own seek routine, as the kernel holds it before any exchange.
KrnSeekFn kernelOwnSeek();

}  // namespace fuzzrun
