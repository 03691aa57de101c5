// Every input cut off at every byte offset, identified and loaded. A cut
// before the end of the image statement is not recognised; a cut inside the
// samples loads exactly the rows the remaining text completes, each equal
// to the row of the whole file, and answers RC_SHORT_READ. No run may make
// up a row, leave anything behind or work without a bound.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "depth_fixtures.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "module_attach.h"
#include "sweep_inputs.h"
#include "test_host.h"
#include "test_support.h"

namespace {

// The bytes of one row of every PostScript input that loads, read off its
// image statement by hand (width x depth, whole bytes), not worked out by
// the rules the loader itself follows: a wrong row layout then shows here.
// The fixture of each depth brings its own (depth_fixtures.cpp); any other
// new fixture that loads needs its line.
std::map<std::string, int64_t> rowBytesByInput() {
    std::map<std::string, int64_t> rowBytes = {
        {"saved:1x1", 1},
        {"saved:5x3", 5},
        {"saved:61x2", 61},
        {"sweeps/bind_def_abbreviation.eps", 2},
        {"sweeps/lf_only.eps", 3},
        {"sweeps/operands_by_name.eps", 6},
        {"sweeps/procedure_holds_image.eps", 3},
    };
    for (const vxtest::DepthFixture &fixture : vxtest::depthFixtures())
        rowBytes[fixture.file] = vxtest::rowBytesOf(fixture);
    return rowBytes;
}
const std::map<std::string, int64_t> kRowBytes = rowBytesByInput();

// Sample digits in text[from, to): every byte but blank, CR and LF.
int64_t digitsBetween(const std::string &text, size_t from, size_t to) {
    int64_t digits = 0;
    for (size_t i = from; i < to; ++i)
        digits += text[i] != ' ' && text[i] != '\r' && text[i] != '\n';
    return digits;
}

class TruncationSweep : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(vxtest::attachModuleOnce());
        kctlReset();
    }
    void sweep(bool validOnly);
};

TEST_P(TruncationSweep, EveryPrefixIdentifiedAndLoaded) { sweep(false); }

// The other areas' fixtures: those that identify and load whole.
class FixtureTruncationSweep : public TruncationSweep {};
TEST_P(FixtureTruncationSweep, EveryPrefixIdentifiedAndLoaded) { sweep(true); }

void TruncationSweep::sweep(bool validOnly) {
    const std::string &whole = sweeps::inputBytes(GetParam());
    const std::string file = "mem:truncation-sweep";
    const bool preview = sweeps::hasBinaryHeader(whole);

    vxtest::putMemFile(file, whole);
    ImageInfo full = {};
    int32_t handle = krnOpen(file.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(handle, 0);
    InfoRequest request = {0, handle, &full};
    const int32_t identified = fltInfo(&request);
    const size_t samplesAt = static_cast<size_t>(krnSeek(handle, 0, KRN_SEEK_CUR));
    krnClose(handle);
    sweeps::Loaded reference = sweeps::loadWhole(file);
    if (!validOnly) {
        ASSERT_EQ(identified, RC_OK);
        ASSERT_EQ(reference.result, RC_OK);
    } else if (identified != RC_OK || reference.result != RC_OK) {
        kctlMemFileRemove(file.c_str());
        return;  // not a picture this sweep is about
    }
    ASSERT_EQ(static_cast<int32_t>(reference.rows.size()), full.height);
    const auto known = kRowBytes.find(GetParam());
    ASSERT_TRUE(preview || known != kRowBytes.end())
        << "no row size written down for " << GetParam();
    const int64_t rowBytes = preview ? 0 : known->second;

    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        vxtest::putMemFile(file, whole.substr(0, cut));
        vxtest::KernelLedger ledger;
        const int64_t callsBefore = kctlCallCount();

        ImageInfo info = {};
        int32_t identified = vxtest::describeFile(file, &info);
        EXPECT_TRUE(identified == RC_OK || identified == RC_NOT_RECOGNIZED) << identified;
        if (!preview) {
            EXPECT_EQ(identified == RC_OK, cut >= samplesAt);
        }
        if (identified == RC_OK) {
            EXPECT_EQ(info.format, full.format);
            EXPECT_EQ(info.width, full.width);
            EXPECT_EQ(info.height, full.height);
            EXPECT_EQ(info.bitsPerPixel, full.bitsPerPixel);
        }

        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        int32_t loaded = loader.load(file, cut % 2 ? 3 : 4096);
        ASSERT_LE(loader.rows.size(), reference.rows.size()) << "more rows than the picture has";
        for (size_t r = 0; r < loader.rows.size(); ++r)
            ASSERT_EQ(loader.rows[r], reference.rows[r]) << "row " << r << " is not the file's";
        if (identified != RC_OK) {
            EXPECT_EQ(loaded, RC_BAD_FORMAT);
            EXPECT_TRUE(loader.rows.empty());
        } else if (!preview) {
            int64_t complete = digitsBetween(whole, samplesAt, cut) / (2 * rowBytes);
            if (complete > full.height)
                complete = full.height;
            EXPECT_EQ(static_cast<int64_t>(loader.rows.size()), complete);
            EXPECT_EQ(loaded, complete == full.height ? RC_OK : RC_SHORT_READ);
        } else if (loaded == RC_OK) {
            EXPECT_EQ(loader.rows.size(), reference.rows.size()) << "RC_OK for part of a picture";
        }
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
        ledger.expectSame();
        // Two scans and a load of at most the whole file.
        EXPECT_LE(kctlCallCount() - callsBefore, 8 * static_cast<int64_t>(cut) + 4096);
        if (::testing::Test::HasFailure())
            break;
    }
    kctlMemFileRemove(file.c_str());
}

// The loader on its own scan (the host's description gives the format and
// nothing else), in chunks of 1, 5 and 4096 bytes, at every cut of a raster
// input up to the whole file: a cut before the samples gives no row, one
// inside them exactly the rows it completes and RC_SHORT_READ, and only the
// whole sample text RC_OK.
class LoaderTruncationSweep : public TruncationSweep {};

TEST_P(LoaderTruncationSweep, EveryPrefixLoadedOnTheLoadersOwnScan) {
    const std::string &whole = sweeps::inputBytes(GetParam());
    const std::string file = "mem:loader-truncation-sweep";
    vxtest::putMemFile(file, whole);
    ImageInfo full = {};
    int32_t handle = krnOpen(file.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(handle, 0);
    InfoRequest request = {0, handle, &full};
    ASSERT_EQ(fltInfo(&request), RC_OK);
    const size_t samplesAt = static_cast<size_t>(krnSeek(handle, 0, KRN_SEEK_CUR));
    krnClose(handle);
    const sweeps::Loaded reference = sweeps::loadWhole(file);
    ASSERT_EQ(reference.result, RC_OK);
    const auto known = kRowBytes.find(GetParam());
    ASSERT_NE(known, kRowBytes.end()) << "no row size written down for " << GetParam();

    const std::string cutName = "mem:loader-truncation-sweep-cut";
    for (uint32_t chunk : {1u, 5u, 4096u}) {
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", chunks of " + std::to_string(chunk));
            vxtest::putMemFile(cutName, whole.substr(0, cut));
            vxtest::KernelLedger ledger;
            vxtest::HostPicture target;
            vxtest::LoadHost loader(target);
            loader.usePresetInfo = true;
            loader.presetInfo.format = FORMAT_EPS_RASTER;
            const int32_t result = loader.load(cutName, chunk);
            ledger.expectSame();
            int64_t complete = digitsBetween(whole, samplesAt, cut) / (2 * known->second);
            if (complete > full.height)
                complete = full.height;
            if (cut < samplesAt) {
                EXPECT_TRUE(result == RC_BAD_FORMAT || result == RC_SHORT_READ) << result;
                EXPECT_TRUE(loader.rows.empty());
            } else if (complete == full.height) {
                EXPECT_EQ(result, RC_OK);
                EXPECT_EQ(loader.rows, reference.rows);
            } else {
                ASSERT_EQ(result, RC_SHORT_READ);
                EXPECT_EQ(loader.rows,
                          std::vector<vxtest::Bytes>(reference.rows.begin(),
                                                     reference.rows.begin() + complete));
            }
            if (::testing::Test::HasFailure())
                break;
        }
    }
    kctlMemFileRemove(cutName.c_str());
    kctlMemFileRemove(file.c_str());
}

// The whole file is there, but the kernel's reads end after n bytes (a
// failing disk, a pipe that closes): the same promises as for a cut file.
TEST_P(TruncationSweep, ReadsEndingAfterEveryByte) {
    const std::string &whole = sweeps::inputBytes(GetParam());
    const std::string file = "mem:reads-end-sweep";
    vxtest::putMemFile(file, whole);
    ImageInfo described = {};
    ASSERT_EQ(vxtest::describeFile(file, &described), RC_OK);
    sweeps::Loaded reference = sweeps::loadWhole(file);
    ASSERT_EQ(reference.result, RC_OK);

    for (size_t budget = 0;; ++budget) {
        SCOPED_TRACE("reads end after " + std::to_string(budget) + " bytes");
        vxtest::KernelLedger ledger;
        vxtest::HostPicture target;
        vxtest::LoadHost loader(target);
        loader.usePresetInfo = true;
        loader.presetInfo = described;
        kctlReset();
        kctlReadsEndAfter(static_cast<int64_t>(budget));
        int32_t loaded = loader.load(file, budget % 2 ? 5 : 4096);
        kctlReadsEndAfter(-1);
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
        ledger.expectSame();
        ASSERT_LE(loader.rows.size(), reference.rows.size()) << "more rows than the picture has";
        for (size_t r = 0; r < loader.rows.size(); ++r)
            ASSERT_EQ(loader.rows[r], reference.rows[r]) << "row " << r << " is not the file's";
        if (loaded == RC_OK) {
            EXPECT_EQ(loader.rows.size(), reference.rows.size()) << "RC_OK for part of a picture";
            break;  // the budget no longer ends anything
        }
        if (!sweeps::hasBinaryHeader(whole))
            EXPECT_TRUE(loaded == RC_SHORT_READ || loaded == RC_BAD_FORMAT) << loaded;
        else
            EXPECT_LT(loaded, RC_NOT_RECOGNIZED) << "the sibling answered " << loaded;
        ASSERT_LT(budget, 8 * whole.size() + 64) << "reads that never reach the end";
        if (::testing::Test::HasFailure())
            break;
    }
    kctlMemFileRemove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, TruncationSweep, ::testing::ValuesIn(sweeps::allInputs()),
                         sweeps::CaseName());
INSTANTIATE_TEST_SUITE_P(Inputs, LoaderTruncationSweep, ::testing::ValuesIn(sweeps::rasterInputs()),
                         sweeps::CaseName());
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTruncationSweep,
                         ::testing::ValuesIn(sweeps::fixtureFiles(6200)), sweeps::CaseName());

}  // namespace
