// A save whose writes turn short at every byte offset of the file: each
// run answers RC_SHORT_WRITE, leaves exactly the bytes that went through,
// converts no row after the short write, closes the file and calls
// endConversion once, after the close.
#include <gtest/gtest.h>

#include "kernel_control.h"
#include "module_attach.h"
#include "sweep_inputs.h"
#include "test_host.h"
#include "test_support.h"

namespace {

struct WriteCase {
    int32_t width, height;
};

class WriteSweep : public ::testing::TestWithParam<WriteCase> {};

// Where each row's text begins: behind the 19 header lines, each row as
// its 120-digit lines and one last line, each with its line end.
std::vector<size_t> rowStarts(const std::string &file, int32_t width, int32_t height) {
    size_t at = 0;
    for (int line = 0; line < 19; ++line)
        at = file.find("\r\n", at) + 2;
    size_t rowText =
        static_cast<size_t>(width / 60) * 122 + 2 * static_cast<size_t>(width % 60) + 2;
    std::vector<size_t> starts;
    for (int32_t r = 0; r < height; ++r)
        starts.push_back(at + r * rowText);
    return starts;
}

TEST_P(WriteSweep, ShortAtEveryByte) {
    ASSERT_TRUE(vxtest::attachModuleOnce());
    const WriteCase c = GetParam();
    std::vector<vxtest::Bytes> rows;
    for (int32_t y = 0; y < c.height; ++y) {
        vxtest::Bytes row;
        for (int32_t x = 0; x < c.width; ++x)
            row.push_back(static_cast<uint8_t>(x * 7 + y));
        rows.push_back(row);
    }
    vxtest::HostPicture picture = vxtest::HostPicture::grey(rows);
    const std::string file = "mem:write-sweep";
    std::string full;
    {
        vxtest::SaveHost saver(picture);
        ASSERT_EQ(saver.save(file), RC_OK);
        full = vxtest::memFile(file);
    }
    const std::vector<size_t> starts = rowStarts(full, c.width, c.height);

    for (size_t budget = 0; budget <= full.size(); ++budget) {
        SCOPED_TRACE("writes short after " + std::to_string(budget) + " of " +
                     std::to_string(full.size()) + " bytes");
        vxtest::KernelLedger ledger;
        vxtest::SaveHost saver(picture);
        kctlReset();
        kctlShortWritesAfter(static_cast<int64_t>(budget));
        int32_t result = saver.save(file);
        kctlShortWritesAfter(-1);
        ledger.expectSame();
        EXPECT_EQ(result, budget == full.size() ? RC_OK : RC_SHORT_WRITE);
        EXPECT_EQ(saver.count(vxtest::ConversionCall::END), 1);
        ASSERT_FALSE(saver.calls.empty());
        EXPECT_EQ(saver.calls.back().kind, vxtest::ConversionCall::END);
        EXPECT_EQ(saver.calls.back().openHandles, kctlOpenHandles())
            << "endConversion while the file was open";
        EXPECT_EQ(vxtest::memFile(file), full.substr(0, budget))
            << "not the bytes that went through";
        // A row is converted only while every write before its text went
        // through whole.
        int32_t converted = 0;
        for (size_t start : starts)
            converted += start <= budget;
        EXPECT_EQ(saver.count(vxtest::ConversionCall::CONVERT), converted);
        kctlMemFileRemove(file.c_str());
        if (::testing::Test::HasFailure())
            break;
    }
}

// Each write in turn failing outright (-1) rather than falling short.
TEST_P(WriteSweep, FailedWriteAtEachCall) {
    ASSERT_TRUE(vxtest::attachModuleOnce());
    const WriteCase c = GetParam();
    vxtest::HostPicture picture(c.width, c.height);
    const std::string file = "mem:write-sweep-failed";
    for (int32_t nth = 1;; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth) + " fails");
        vxtest::KernelLedger ledger;
        vxtest::SaveHost saver(picture);
        int32_t result, writes;
        {
            vxtest::WriteFault fault(nth, -1);
            result = saver.save(file);
            writes = fault.writesSeen();
        }
        ledger.expectSame();
        EXPECT_EQ(saver.count(vxtest::ConversionCall::END), 1);
        kctlMemFileRemove(file.c_str());
        if (writes < nth) {
            EXPECT_EQ(result, RC_OK);
            EXPECT_GT(nth, 20) << "fewer writes than the header has lines";
            break;
        }
        EXPECT_EQ(result, RC_SHORT_WRITE);
        ASSERT_LT(nth, 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, WriteSweep,
                         // 190 bytes a row: a short write on a full line leaves
                         // more of the row than one line holds.
                         ::testing::Values(WriteCase{4, 2}, WriteCase{61, 2}, WriteCase{1, 3},
                                           WriteCase{0, 0}, WriteCase{190, 2}),
                         [](const ::testing::TestParamInfo<WriteCase> &i) {
                             return std::to_string(i.param.width) + "x" +
                                    std::to_string(i.param.height);
                         });

}  // namespace
