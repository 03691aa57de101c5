// fltSave of any small picture with any converted size, row order and write
// budget, through the test host's conversion routines; what it writes in
// full is read back through fltInfo and fltLoad.
//
// Input: byte 0 the width (0 to 255), byte 1 the height (0 to 63), byte 2
// the converted width and height (bits 0-3: the same as the picture, or 1,
// 59, 60, 61, 120, 0; bits 4-5: the same height, or 1, 0), byte 3 the row
// order (bit 0: bottom row first) and whether writes turn short (bit 1),
// bytes 4-5 where they do (little-endian), then the pixels (repeated as
// needed).
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/support/test_host.h"

namespace {

const char kOutputName[] = "mem:save-output";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7)
        return 0;
    fuzzrun::attachModuleOnce();
    kctlReset();
    const int32_t width = data[0];
    const int32_t height = data[1] % 64;
    static const int32_t widths[16] = {-1, 1, 59, 60, 61, 120, 0, -1, 2, 3, 121, 180, -1, 7, 64, 255};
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
    vxtest::HostPicture picture = height > 0 && width > 0 ? vxtest::HostPicture::grey(rows, rowOrder)
                                                          : vxtest::HostPicture(width, height, 8, rowOrder);

    fuzzrun::RunLedger ledger;
    int32_t result;
    int32_t writtenWidth, writtenHeight;
    std::vector<int32_t> asked;
    {
        vxtest::SaveHost saver(picture);
        saver.convertedWidth = convertedWidth;
        saver.convertedHeight = convertedHeight;
        if (shortWrites)
            kctlShortWritesAfter(budget);
        result = saver.save(kOutputName);
        kctlShortWritesAfter(-1);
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
    FUZZ_CHECK(result == RC_OK || result == RC_SHORT_WRITE, "fltSave answered %d", result);
    FUZZ_CHECK(result == RC_SHORT_WRITE || static_cast<int32_t>(asked.size()) == height,
               "RC_OK after %zu of %d rows", asked.size(), height);
    for (size_t i = 0; i < asked.size(); ++i) {
        int32_t expected = rowOrder == 2 ? height - 1 - static_cast<int32_t>(i) : static_cast<int32_t>(i);
        FUZZ_CHECK(asked[i] == expected, "row %d converted in place of %d", asked[i], expected);
    }
    const std::string file = vxtest::memFile(kOutputName);
    if (shortWrites)
        FUZZ_CHECK(static_cast<int64_t>(file.size()) <= budget, "%zu bytes written past a budget of %lld",
                   file.size(), static_cast<long long>(budget));

    // What was written in full reads back: the converted size, and the rows
    // top row first, when the file holds as many rows as it says.
    if (result == RC_OK && writtenWidth > 0 && writtenHeight > 0 && writtenHeight == height) {
        ImageInfo info = {};
        FUZZ_CHECK(vxtest::describeFile(kOutputName, &info) == RC_OK,
                   "a saved %d x %d file is not recognised", writtenWidth, writtenHeight);
        FUZZ_CHECK(info.format == FORMAT_EPS_RASTER && info.width == writtenWidth &&
                       info.height == writtenHeight && info.bitsPerPixel == 8,
                   "a saved %d x %d file reads as %d x %d at %d bits", writtenWidth, writtenHeight,
                   info.width, info.height, info.bitsPerPixel);
        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        FUZZ_CHECK(loader.load(kOutputName, 1 + data[4] % 97) == RC_OK, "a saved file does not load");
        FUZZ_CHECK(static_cast<int32_t>(loader.rows.size()) == height, "%zu rows loaded of %d",
                   loader.rows.size(), height);
        for (int32_t top = 0; top < height; ++top)
            FUZZ_CHECK(loader.rows[top] == picture.greyRow(picture.storedIndexOfTop(top), writtenWidth),
                       "row %d loads back otherwise", top);
    }
    kctlMemFileRemove(kOutputName);
    // A write a line; the read-back scans a byte at a time, twice, and loads.
    ledger.close(file.size(), 8, 16384, "fltSave and the read-back");
    return 0;
}
