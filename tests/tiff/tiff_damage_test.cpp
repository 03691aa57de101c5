// Damaged copies of real TIFF files: every prefix, and every byte changed
// in turn. Whatever the damage, the filter answers with a result code,
// delivers no more rows than it described, keeps nothing, and hands over
// only bytes it or libtiff wrote: the answer and the rows are the same
// whatever the kernel's new blocks held.
#include <gtest/gtest.h>

#include <string>

#include "kernel_control.h"
#include "test_support.h"
#include "tiff_host.h"

using namespace tifftest;

namespace {

const char *const kDamaged[] = {
    "gray8_packbits_be",
    "palette8_none_le",
    "rgb24_packbits_onestrip_le",
    "mono1_minwhite_packbits_be",
    "mono1_minwhite_g3_le",
};

void expectContained(const std::string &bytes, const std::string &where) {
    const char *path = "mem:tiff/damaged";
    kctlMemFileSet(path, bytes.data(), (uint32_t)bytes.size());
    Described d = identify(path);
    ASSERT_TRUE(d.result == RC_OK || d.result == RC_NOT_RECOGNIZED) << where << " " << d.result;
    kctlFillNewBlocks(0x00);
    Loaded l = load(path);
    kctlFillNewBlocks(0xA5);
    Loaded again = load(path);
    kctlFillNewBlocks(-1);
    EXPECT_EQ(again.result, l.result) << where;
    EXPECT_TRUE(again.rows == l.rows) << where << ": rows differ between fill bytes";
    ASSERT_LE(l.result, RC_OK) << where;
    if (d.result == RC_OK) {
        EXPECT_LE((int32_t)l.rows.size(), d.info.height) << where;
        if (l.result == RC_OK) {
            EXPECT_EQ((int32_t)l.rows.size(), d.info.height) << where;
        }
    } else {
        EXPECT_EQ(l.result, RC_BAD_FORMAT) << where;
        EXPECT_TRUE(l.rows.empty()) << where;
    }
    kctlMemFileRemove(path);
}

class DamagedTiff : public ::testing::TestWithParam<const char *> {};

TEST_P(DamagedTiff, EveryPrefix) {
    std::string whole =
        vxtest::readFile(vxtest::fixturePath(std::string("tiff/") + GetParam() + ".tif"));
    ASSERT_FALSE(whole.empty());
    vxtest::KernelLedger ledger;
    // Starts with the empty file and stops one byte short of the whole one. The ledger spans the
    // whole loop, so a leak shows once at the end, without naming the prefix.
    for (size_t n = 0; n < whole.size(); n++)
        expectContained(whole.substr(0, n), "prefix " + std::to_string(n));
    ledger.expectSame();
}

TEST_P(DamagedTiff, EveryByteChanged) {
    std::string whole =
        vxtest::readFile(vxtest::fixturePath(std::string("tiff/") + GetParam() + ".tif"));
    ASSERT_FALSE(whole.empty());
    vxtest::KernelLedger ledger;
    // Flips all the bits, the top one or the lowest: 0x08 becomes 0xF7, 0x88 and 0x09. No mask is
    // zero, so each copy differs from the original.
    const uint8_t kinds[] = {0xFF, 0x80, 0x01};
    for (size_t i = 0; i < whole.size(); i++) {
        for (uint8_t k : kinds) {
            std::string bytes = whole;
            bytes[i] = (char)(bytes[i] ^ k);
            expectContained(bytes, "byte " + std::to_string(i) + " ^ " + std::to_string(k));
        }
    }
    ledger.expectSame();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedTiff, ::testing::ValuesIn(kDamaged));

}  // namespace
