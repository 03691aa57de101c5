// fltSave of any small picture with any converted size, row order and write
// budget, through the test host's conversion routines; what it writes in
// full is read back through fltInfo and fltLoad.
//
// Input: a fault plan (fuzz/faults.h: the line buffer's allocation, the
// create, the at-th write falling short, or a host routine failing: with
// at's low two bits 0, convertRow at row at / 4; 1, beginConversion
// answering the variant's code; 2, beginConversion succeeding without a row
// buffer; 3, without a converted bitmap). Then byte 0 the width (0 to 255),
// byte 1 the height (0 to 63), byte 2
// the converted width and height (bits 0-3: the same as the picture, or 1,
// 59, 60, 61, 120, 0; bits 4-5: the same height, or 1, 0), byte 3 the row
// order (bit 0: bottom row first) and whether writes turn short (bit 1),
// bytes 4-5 where they do (little-endian), then the pixels (repeated as
// needed).
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/faults.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/support/test_host.h"

namespace {

const char kOutputName[] = "mem:save-output";

enum { HEADER_LINES = 19, TRAILER_LINES = 2, DIGIT_BYTES_PER_LINE = 60 };

// The writer's writes, one a line: the header, then for each row its full
// lines and its last one, then the trailer.
int64_t writesPerRow(int32_t convertedWidth) {
    return (convertedWidth > 0 ? convertedWidth : 0) / DIGIT_BYTES_PER_LINE + 1;
}

// Rows converted before the nth write.
int64_t rowsBeforeWrite(int64_t nth, int32_t convertedWidth, int32_t height) {
    if (nth <= HEADER_LINES)
        return 0;
    int64_t row = (nth - HEADER_LINES - 1) / writesPerRow(convertedWidth) + 1;
    return row < height ? row : height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize) {
    if (inputSize < fuzzrun::FAULT_BYTES + 7)
        return 0;
    fuzzrun::attachModuleOnce();
    kctlReset();
    using fuzzrun::faultBit;
    const fuzzrun::FaultPlan plan = fuzzrun::readFaultPlan(
        input, faultBit(fuzzrun::FAULT_ALLOCATION) | faultBit(fuzzrun::FAULT_OPEN) |
                   faultBit(fuzzrun::FAULT_WRITE) | faultBit(fuzzrun::FAULT_HOST));
    const uint8_t *data = input + fuzzrun::FAULT_BYTES;
    const size_t size = inputSize - fuzzrun::FAULT_BYTES;
    const int32_t width = data[0];
    const int32_t height = data[1] % 64;
    static const int32_t widths[16] = {-1, 1, 59,  60,  61, 120, 0,  -1,
                                       2,  3, 121, 180, -1, 7,   64, 255};
    static const int32_t heights[4] = {-1, 1, 0, -1};
    const int32_t convertedWidth = widths[data[2] & 15];
    const int32_t convertedHeight = heights[(data[2] >> 4) & 3];
    const int32_t rowOrder = (data[3] & 1) ? 2 : 0;
    const bool shortWrites = (data[3] & 2) != 0;
    const int64_t budget = data[4] | static_cast<int64_t>(data[5]) << 8;
    const uint8_t *pixels = data + 6;
    const size_t pixelCount = size - 6;

    std::vector<vxtest::Bytes> rows(static_cast<size_t>(height), vxtest::Bytes(width));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            rows[y][x] = pixels[(static_cast<size_t>(y) * width + x) % pixelCount];
    vxtest::HostPicture picture = height > 0 && width > 0
                                      ? vxtest::HostPicture::grey(rows, rowOrder)
                                      : vxtest::HostPicture(width, height, 8, rowOrder);

    const bool hostFault = plan.kind == fuzzrun::FAULT_HOST;
    const uint32_t routine = plan.at & 3;
    const int64_t failingRow = hostFault && routine == 0 ? static_cast<int64_t>(plan.at >> 2) : -1;
    const int32_t beginAnswer =
        hostFault && routine == 1 ? fuzzrun::failingAnswer(plan.variant) : 1;
    const bool noRowBuffer = hostFault && routine == 2;
    const bool noConverted = hostFault && routine == 3;

    fuzzrun::RunLedger ledger;
    int32_t result;
    int32_t writtenWidth, writtenHeight;
    std::vector<int32_t> asked;
    uint32_t writes = 0;
    bool writeFellShort = false;
    const bool created = [] {
        const void *bytes;
        uint32_t length;
        return kctlMemFileGet(kOutputName, &bytes, &length) == 1;
    }();
    FUZZ_CHECK(!created, "an output file left from an earlier run");
    {
        vxtest::SaveHost saver(picture);
        saver.convertedWidth = convertedWidth;
        saver.convertedHeight = convertedHeight;
        saver.failConvertAt =
            failingRow >= 0 && failingRow < 64 ? static_cast<int32_t>(failingRow) : -1;
        saver.convertFailure = fuzzrun::failingAnswer(plan.variant);
        saver.beginResult = beginAnswer;
        saver.storeNoRowBuffer = noRowBuffer;
        saver.storeNoConverted = noConverted;
        if (shortWrites)
            kctlShortWritesAfter(budget);
        if (plan.kind == fuzzrun::FAULT_ALLOCATION)
            kctlFailAllocation(static_cast<int32_t>(plan.at));
        if (plan.kind == fuzzrun::FAULT_OPEN)
            kctlFailOpen(static_cast<int32_t>(plan.at));
        {
            fuzzrun::WriteFault writeFault(plan.kind == fuzzrun::FAULT_WRITE ? plan.at : 0,
                                           plan.variant);
            result = saver.save(kOutputName);
            writes = writeFault.writes();
            writeFellShort = writeFault.fellShort();
        }
        const int32_t allocations = kctlAllocationCount();
        kctlFailAllocation(0);
        kctlFailOpen(0);
        kctlShortWritesAfter(-1);
        const int32_t convertedW = saver.converted.width;
        const int32_t converts = saver.count(vxtest::ConversionCall::CONVERT);
        if (beginAnswer < 1 || noConverted || (noRowBuffer && height > 0 && convertedW > 0)) {
            // A conversion that failed, or gave nothing to read the rows from.
            FUZZ_CHECK(result == (beginAnswer < 1 ? beginAnswer : result) && result < 1 &&
                           converts == 0,
                       "a conversion without %s: fltSave answered %d after %d rows",
                       beginAnswer < 1 ? "success" : "its picture or buffer", result, converts);
        } else if (noRowBuffer && height <= 0) {
            // No row is asked for: the buffer is never needed.
            FUZZ_CHECK(result == 1 || (shortWrites && result == RC_SHORT_WRITE),
                       "a picture without rows and a conversion without a row buffer: %d", result);
        } else if (plan.kind == fuzzrun::FAULT_OPEN && plan.at == 1) {
            FUZZ_CHECK(result == RC_CREATE_FAILED && converts == 0,
                       "the create failed, yet fltSave answered %d after %d rows", result,
                       converts);
        } else if (plan.kind == fuzzrun::FAULT_ALLOCATION &&
                   allocations >= static_cast<int32_t>(plan.at)) {
            FUZZ_CHECK(
                result == RC_OUT_OF_MEMORY && converts == 0 && writes == 1,
                "the line buffer failed, yet fltSave answered %d after %d rows and %u writes",
                result, converts, writes);
        } else if (!shortWrites) {
            // The writes, one a line, as the rows go; after a write that
            // fell short nothing more of the body, but the trailer.
            const int64_t rowsWritten =
                failingRow >= 0 && failingRow < height ? failingRow : height;
            const int64_t all = HEADER_LINES + rowsWritten * writesPerRow(convertedW) +
                                (failingRow >= 0 && failingRow < height ? 0 : TRAILER_LINES);
            if (failingRow >= 0 && failingRow < height && !writeFellShort) {
                FUZZ_CHECK(
                    result == saver.convertFailure && converts == failingRow + 1,
                    "convertRow answered %d at row %lld, yet fltSave answered %d after %d rows",
                    saver.convertFailure, static_cast<long long>(failingRow), result, converts);
                FUZZ_CHECK(writes == all, "%u writes after a failed conversion, expected %lld",
                           writes, static_cast<long long>(all));
            } else if (writeFellShort) {
                const int64_t nth = plan.at;
                FUZZ_CHECK(result == RC_SHORT_WRITE,
                           "write %lld fell short, yet fltSave answered %d",
                           static_cast<long long>(nth), result);
                const int64_t rows = rowsBeforeWrite(nth, convertedW, height);
                FUZZ_CHECK(converts == rows,
                           "write %lld fell short: %d rows converted, expected %lld",
                           static_cast<long long>(nth), converts, static_cast<long long>(rows));
                const int64_t after =
                    nth <= all - TRAILER_LINES ? (int64_t)TRAILER_LINES : all - nth;
                FUZZ_CHECK(writes == nth + after, "write %lld fell short: %u writes, expected %lld",
                           static_cast<long long>(nth), writes,
                           static_cast<long long>(nth + after));
            } else {
                FUZZ_CHECK(writes == all, "%u writes for %lld rows of %d bytes, expected %lld",
                           writes, static_cast<long long>(rowsWritten), convertedW,
                           static_cast<long long>(all));
                FUZZ_CHECK(result == (height > 0 ? 1 : beginAnswer),
                           "fltSave answered %d (beginConversion %d, %d rows)", result, beginAnswer,
                           height);
            }
        }
        FUZZ_CHECK(saver.count(vxtest::ConversionCall::BEGIN) == 1 &&
                       saver.count(vxtest::ConversionCall::END) == 1 && !saver.calls.empty() &&
                       saver.calls.back().kind == vxtest::ConversionCall::END,
                   "conversion calls: %s", saver.callTrace().c_str());
        FUZZ_CHECK(saver.calls.back().openHandles == kctlOpenHandles(),
                   "endConversion while the file was open");
        writtenWidth = saver.converted.width;
        writtenHeight = saver.converted.height;
        asked = saver.convertedRows();
    }
    const bool faulted = plan.kind != fuzzrun::FAULT_NONE || beginAnswer != 1;
    if (!faulted) {
        FUZZ_CHECK(result == RC_OK || result == RC_SHORT_WRITE, "fltSave answered %d", result);
        FUZZ_CHECK(result == RC_SHORT_WRITE || static_cast<int32_t>(asked.size()) == height,
                   "RC_OK after %zu of %d rows", asked.size(), height);
    }
    for (size_t i = 0; i < asked.size(); ++i) {
        int32_t expected =
            rowOrder == 2 ? height - 1 - static_cast<int32_t>(i) : static_cast<int32_t>(i);
        FUZZ_CHECK(asked[i] == expected, "row %d converted in place of %d", asked[i], expected);
    }
    const std::string file = vxtest::memFile(kOutputName);
    if (shortWrites)
        FUZZ_CHECK(static_cast<int64_t>(file.size()) <= budget,
                   "%zu bytes written past a budget of %lld", file.size(),
                   static_cast<long long>(budget));

    // What was written in full reads back: the converted size, and the rows
    // top row first, when the file holds as many rows as it says.
    if (result == RC_OK && !faulted && writtenWidth > 0 && writtenHeight > 0 &&
        writtenHeight == height) {
        ImageInfo info = {};
        FUZZ_CHECK(vxtest::describeFile(kOutputName, &info) == RC_OK,
                   "a saved %d x %d file is not recognised", writtenWidth, writtenHeight);
        FUZZ_CHECK(info.format == FORMAT_EPS_RASTER && info.width == writtenWidth &&
                       info.height == writtenHeight && info.bitsPerPixel == 8,
                   "a saved %d x %d file reads as %d x %d at %d bits", writtenWidth, writtenHeight,
                   info.width, info.height, info.bitsPerPixel);
        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        FUZZ_CHECK(loader.load(kOutputName, 1 + data[4] % 97) == RC_OK,
                   "a saved file does not load");
        FUZZ_CHECK(static_cast<int32_t>(loader.rows.size()) == height, "%zu rows loaded of %d",
                   loader.rows.size(), height);
        for (int32_t top = 0; top < height; ++top)
            FUZZ_CHECK(loader.rows[top] ==
                           picture.greyRow(picture.storedIndexOfTop(top), writtenWidth),
                       "row %d loads back otherwise", top);
    }
    kctlMemFileRemove(kOutputName);
    // A write a line; the read-back scans a byte at a time, twice, and loads.
    ledger.close(file.size(), 8, 16384, "fltSave and the read-back");
    return 0;
}
