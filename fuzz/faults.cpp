/*
 * Decodes an input's leading bytes into one fault and supplies helpers for staging it: failing
 * answers, the length left readable, the kernel's own seek routine and a short write. Masks and
 * fallbacks turn every four-byte input into a defined plan.
 */
#include "fuzz/faults.h"

#include "fuzz/run_ledger.h"

namespace fuzzrun {

FaultPlan readFaultPlan(const uint8_t *data, uint32_t kindsAllowed) {
    FaultPlan plan;
    // A first byte of 0x26 gives kind 6, FAULT_WRITE, and variant 2; bytes 0x10 0x01 0x00 after it
    // give at = 272.
    plan.kind = static_cast<FaultKind>(data[0] & 15);
    plan.variant = static_cast<uint8_t>(data[0] >> 4);
    plan.at = data[1] | static_cast<uint32_t>(data[2]) << 8 | static_cast<uint32_t>(data[3]) << 16;
    if (plan.kind >= FAULT_KINDS || (kindsAllowed & faultBit(plan.kind)) == 0)
        plan.kind = FAULT_NONE;
    // Calls are counted from 1.
    if ((plan.kind == FAULT_ALLOCATION || plan.kind == FAULT_OPEN || plan.kind == FAULT_WRITE) &&
        plan.at == 0)
        plan.at = 1;
    return plan;
}

int32_t failingAnswer(uint8_t variant) {
    static const int32_t answers[16] = {0,   2, -1,  -5,        -7,        -9, -10, -14,
                                        -27, 3, 100, INT32_MAX, INT32_MIN, -2, 256, 0x10001};
    return answers[variant & 15];
}

size_t bytesBeforeFault(const ReadFault &fault, size_t size) {
    // FAULT_READ_SHORT keeps the full size, since reads after the short one go on.
    if (fault.kind != FAULT_READS_END && fault.kind != FAULT_READS_FAIL)
        return size;
    return fault.position < size ? fault.position : size;
}

namespace {

int32_t VX_CALL placeholderSeek(int32_t, int32_t, int32_t) { return -1; }

}  // namespace

KrnSeekFn kernelOwnSeek() {
    // Runs once and keeps the answer, so the first call must come before another seek routine is
    // exchanged in.
    static KrnSeekFn own = [] {
        // Trading a placeholder in and straight back shows what the kernel
        // held, without leaving anything exchanged.
        KrnSeekFn slot = placeholderSeek;
        krnExchangeIo(nullptr, nullptr, nullptr, &slot, nullptr);
        KrnSeekFn found = slot;
        krnExchangeIo(nullptr, nullptr, nullptr, &slot, nullptr);
        return found;
    }();
    return own;
}

namespace {

int32_t keptBy(uint8_t variant) {
    static const int32_t kept[8] = {0, 1, 2, 9, 60, 119, 121, vxtest::WriteFault::ALL_BUT_ONE};
    // Variant 0 is answered before the table, so entry 0 is reached by variant 8.
    return variant == 0 ? -1 : kept[variant & 7];
}

}  // namespace

WriteFault::WriteFault(uint32_t nth, uint8_t variant)
    : vxtest::WriteFault(static_cast<int32_t>(nth), keptBy(variant)) {}

}  // namespace fuzzrun
