// fltInfo on any bytes as a file: the PostScript scan, the binary-header
// branch with the stand-in TIFF filter as sibling, and everything else.
//
// Input: a fault plan (fuzz/faults.h: an allocation that fails, or reads
// that end, fail or fall short at a position), then the file. The file is
// identified without the fault first, then once more with it.
//
// Besides the run's ledger, each answer is checked for what a host relies
// on: one of the module's result codes, the host's handle open and untouched by a close,
// a sound description on RC_OK, and the same answer and position when the
// file is identified again, which the hex loader depends on. Short
// PostScript texts are also scanned by the plain scan of the scan's tests
// (tests/support/reference_scan.cpp), which must give the same answer, the
// same fields and the same position.
//
// Under a fault the answer is the one the fault calls for: reads that end
// or fail at a position give the answer of the file cut there; a read that
// falls short of what it asked gives the answer of the whole file (the scan
// reads a byte at a time) unless it was the 30-byte probe, or the sibling's,
// which may then not recognise its section; a failed allocation gives the
// answer without the failure, or RC_OUT_OF_MEMORY when the scan stopped at
// it and it was the statement buffer or a definition's text,
// or RC_NOT_RECOGNIZED when it was the sibling's.
#include <string.h>

#include "fuzz/description_checks.h"
#include "fuzz/faults.h"
#include "fuzz/run_ledger.h"
#include "fuzz/scan_allocations.h"
#include "fuzz/tiff_mutator.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "preview/binary_header.h"
#include "raster/row_layout.h"
#include "tests/support/reference_scan.h"

namespace {

const char kInputName[] = "mem:identify-input";
const char kCutName[] = "mem:identify-cut";  // the input as far as a fault lets it be read
const size_t kAgainUpTo = 64 << 10;          // inputs identified a second time
// PostScript inputs also scanned by the plain scan of the scan's tests. It is
// slow on purpose (every look-up walks the table, every call re-expands up
// to 500 times), so only texts of few statements go to it: its work grows
// with statements x 500 x the text's length.
const size_t kPlainUpTo = 512;
const size_t kPlainStatements = 16;

bool fitsThePlainScan(const uint8_t *data, size_t size) {
    if (size > kPlainUpTo || size < 30 || memcmp(data, "%!PS", 4) != 0)
        return false;
    // A statement ends at a line feed, or after a closing word, which needs
    // a slash to close.
    size_t lineFeeds = 0, slashes = 0;
    for (size_t i = 0; i < size; ++i) {
        lineFeeds += data[i] == '\n';
        slashes += data[i] == '/';
    }
    return lineFeeds <= kPlainStatements && slashes <= kPlainStatements;
}

struct Answer {
    int32_t result;
    ImageInfo info;
    int32_t position;  // where the handle stands afterwards
};

Answer identifyOnce(fuzzrun::ReadGuard &guard, const char *name = kInputName) {
    Answer answer;
    memset(&answer.info, fuzzrun::INFO_FILL, sizeof answer.info);
    int32_t handle = krnOpen(name, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0, "the harness could not open its input");
    InfoRequest request;
    request.hostReserved = 0x5EED;
    request.fileHandle = handle;
    request.info = &answer.info;
    answer.result = fltInfo(&request);
    FUZZ_CHECK(kctlIsOpen(handle) == 1, "fltInfo closed the host's handle");
    FUZZ_CHECK(request.hostReserved == 0x5EED && request.fileHandle == handle &&
                   request.info == &answer.info,
               "fltInfo changed the request record");
    guard.checkRoutinesOwn("fltInfo");
    answer.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    return answer;
}

bool sameAnswer(const Answer &a, const Answer &b) {
    return a.result == b.result && a.position == b.position &&
           memcmp(&a.info, &b.info, sizeof a.info) == 0;
}

void checkSame(const Answer &got, const Answer &expected, const char *what) {
    FUZZ_CHECK(sameAnswer(got, expected),
               "%s: %d (%d x %d, %d bits, format %d) at %d; expected %d (%d x %d, %d bits, "
               "format %d) at %d",
               what, got.result, got.info.width, got.info.height, got.info.bitsPerPixel,
               got.info.format, got.position, expected.result, expected.info.width,
               expected.info.height, expected.info.bitsPerPixel, expected.info.format,
               expected.position);
}

// The file as far as the fault lets a reader see it, identified without
// the fault.
Answer identifyCut(fuzzrun::ReadGuard &guard, const uint8_t *data, size_t cut) {
    kctlMemFileView(kCutName, data, static_cast<uint32_t>(cut));
    Answer answer = identifyOnce(guard, kCutName);
    kctlMemFileRemove(kCutName);
    return answer;
}

void identifyUnderFault(const fuzzrun::FaultPlan &plan, fuzzrun::ReadGuard &guard,
                        const uint8_t *data, size_t size, const Answer &whole) {
    const bool binary = size >= 4 && memcmp(data, "\xC5\xD0\xD3\xC6", 4) == 0;
    if (plan.kind == fuzzrun::FAULT_ALLOCATION) {
        const int32_t nth = static_cast<int32_t>(plan.at);
        kctlReset();
        kctlFailAllocation(nth);
        Answer failed = identifyOnce(guard);
        const int32_t made = kctlAllocationCount();
        const uint32_t lastSize = kctlLastAllocSize();
        kctlFailAllocation(0);
        if (made < nth) {
            checkSame(failed, whole, "an allocation failure never reached");
        } else if (nth == 1) {
            FUZZ_CHECK(failed.result == RC_OUT_OF_MEMORY,
                       "the statement buffer failed, yet fltInfo answered %d", failed.result);
        } else if (binary) {
            FUZZ_CHECK(failed.result == RC_NOT_RECOGNIZED,
                       "allocation %d of the sibling failed, yet fltInfo answered %d", nth,
                       failed.result);
        } else if (failed.result == RC_OUT_OF_MEMORY) {
            FUZZ_CHECK(made == nth, "RC_OUT_OF_MEMORY from allocation %d, yet %d were made", nth,
                       made);
            FUZZ_CHECK(fuzzrun::mayBeRuleAllocation(kInputName, nth, lastSize),
                       "RC_OUT_OF_MEMORY when allocation %d (%u bytes), neither the statement "
                       "buffer nor a definition's text, failed",
                       nth, lastSize);
        } else {
            checkSame(failed, whole, "after a failed allocation the scan went on");
        }
        return;
    }
    fuzzrun::ReadFault fault;
    fault.kind = plan.kind;
    fault.position = plan.at;
    guard.setFault(fault);
    Answer faulted = identifyOnce(guard);
    guard.clearFault();
    if (plan.kind == fuzzrun::FAULT_READ_SHORT) {
        // The scan reads a byte at a time: only the probe of the first 30
        // bytes, and the sibling's reads, can fall short.
        if (plan.at > 0 && plan.at < EPS_BINARY_HEADER_SIZE)
            checkSame(faulted, identifyCut(guard, data, size < plan.at ? size : plan.at),
                      "a short probe");
        else if (binary && faulted.result == RC_NOT_RECOGNIZED)
            return;
        else
            checkSame(faulted, whole, "a read that fell short");
        return;
    }
    Answer cut = identifyCut(guard, data, fuzzrun::bytesBeforeFault(fault, size));
    if (plan.kind == fuzzrun::FAULT_READS_FAIL) {
        // A failed read moves nothing where one that ends early moves by
        // what it gave: the probe of the first 30 bytes, and the sibling's
        // reads, leave the handle elsewhere than in the cut file.
        if (plan.at < EPS_BINARY_HEADER_SIZE)
            cut.position = 0;
        else if (binary)
            cut.position = faulted.position;
    }
    checkSame(faulted, cut,
              plan.kind == fuzzrun::FAULT_READS_END ? "reads that end early" : "reads that fail");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize) {
    if (inputSize < fuzzrun::FAULT_BYTES)
        return 0;
    fuzzrun::attachModuleOnce();
    kctlReset();
    const fuzzrun::FaultPlan plan =
        fuzzrun::readFaultPlan(input, fuzzrun::faultBit(fuzzrun::FAULT_ALLOCATION) |
                                          fuzzrun::faultBit(fuzzrun::FAULT_READS_END) |
                                          fuzzrun::faultBit(fuzzrun::FAULT_READS_FAIL) |
                                          fuzzrun::faultBit(fuzzrun::FAULT_READ_SHORT));
    const uint8_t *data = input + fuzzrun::FAULT_BYTES;
    const size_t size = inputSize - fuzzrun::FAULT_BYTES;
    kctlMemFileView(kInputName, data, static_cast<uint32_t>(size));

    fuzzrun::RunLedger ledger;
    // Each scan reads a byte at a time, and once more behind a closing
    // "def"; definitions cost an allocation and a free each. Up to five
    // scans: twice the file, the plain scan, the faulted one and the cut
    // file, and a pass of the plain reader.
    const int64_t perByte = 6 * 8;
    {
        fuzzrun::ReadGuard guard(perByte * static_cast<int64_t>(size) + 4096, "fltInfo");
        Answer first = identifyOnce(guard);
        FUZZ_CHECK(first.result == RC_OK || first.result == RC_NOT_RECOGNIZED,
                   "fltInfo answered %d", first.result);
        if (first.result == RC_OK) {
            FUZZ_CHECK(first.info.format == FORMAT_EPS_RASTER ||
                           first.info.format == FORMAT_EPS_TIFF_PREVIEW,
                       "RC_OK with format %d", first.info.format);
            if (first.info.format == FORMAT_EPS_TIFF_PREVIEW) {
                // What the sibling recognises it describes: a picture it can load,
                // at a depth a host takes, which are the loader's (the stand-in
                // filter widens every other depth to one of them).
                const ImageInfo &info = first.info;
                FUZZ_CHECK(info.width > 0 && info.height > 0, "format 63 with a size of %d x %d",
                           info.width, info.height);
                FUZZ_CHECK(depthLayout(info.bitsPerPixel) != nullptr,
                           "format 63 with %d bits per pixel", info.bitsPerPixel);
            }
            if (first.info.format == FORMAT_EPS_RASTER) {
                fuzzrun::checkRasterDescription(first.info);
                FUZZ_CHECK(fuzzrun::standsBehindStatement(data, size, first.position),
                           "the handle stands at %d (of %zu bytes), not behind a statement",
                           first.position, size);
            }
        } else if (size >= 4 && memcmp(data, "%!PS", 4) == 0) {
            // The PostScript scan writes nothing of the host's, whatever it found.
            fuzzrun::checkHostWordsUntouched(first.info);
        }

        if (fitsThePlainScan(data, size)) {
            Answer plain;
            memset(&plain.info, fuzzrun::INFO_FILL, sizeof plain.info);
            int32_t handle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
            plain.result = referenceScan(handle, &plain.info);
            plain.position = krnSeek(handle, 0, KRN_SEEK_CUR);
            krnClose(handle);
            FUZZ_CHECK(
                plain.result == first.result && plain.position == first.position &&
                    memcmp(&plain.info, &first.info, sizeof plain.info) == 0,
                "fltInfo %d (%d x %d, %d bits) at %d; the plain scan %d (%d x %d, %d bits) at %d",
                first.result, first.info.width, first.info.height, first.info.bitsPerPixel,
                first.position, plain.result, plain.info.width, plain.info.height,
                plain.info.bitsPerPixel, plain.position);
        }

        // Large inputs are here for the work they cause; once is enough.
        if (size <= kAgainUpTo) {
            Answer again = identifyOnce(guard);
            FUZZ_CHECK(again.result == first.result, "identified again: %d, first %d", again.result,
                       first.result);
            if (first.result == RC_OK && first.info.format == FORMAT_EPS_RASTER) {
                FUZZ_CHECK(memcmp(&again.info, &first.info, sizeof first.info) == 0,
                           "identified again: another description");
                FUZZ_CHECK(again.position == first.position,
                           "identified again: handle at %d, first %d", again.position,
                           first.position);
            }
            if (plan.kind != fuzzrun::FAULT_NONE)
                identifyUnderFault(plan, guard, data, size, first);
        }
    }
    ledger.close(size, perByte, 4096, "fltInfo");
    kctlMemFileRemove(kInputName);
    return 0;
}

VX_TIFF_AWARE_MUTATOR(fuzzrun::FAULT_BYTES)
