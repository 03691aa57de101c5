// The encoders against digits written out plainly, for every byte value,
// every count up to a few vector steps and every alignment.
#include <iterator>
#include <vector>

#include "hex_variants.h"
#include "raster/hex/cpu_features.h"
#include "raster/hex/hex_encode.h"
#include "test_support.h"

namespace {

std::string plainDigits(const uint8_t *bytes, uint32_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Every encoder, each skipped with its reason where this machine cannot run
// it, and the one the writer picks (no function of its own); plain digits
// are the oracle.
std::vector<vxtest::HexEncoderVariant> encoders() {
    std::vector<vxtest::HexEncoderVariant> all(std::begin(vxtest::kHexEncoders),
                                               std::end(vxtest::kHexEncoders));
    all.push_back({"picked", nullptr, &vxtest::everywhere});
    return all;
}

class HexEncoders : public ::testing::TestWithParam<vxtest::HexEncoderVariant> {
protected:
    void SetUp() override {
        if (!GetParam().available())
            GTEST_SKIP() << vxtest::titleName(GetParam().name) << ": "
                         << vxtest::kHexVariantNotOffered;
    }
};

TEST_P(HexEncoders, EveryByteEveryCountEveryAlignment) {
    std::vector<uint8_t> bytes(256 + 80);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 167 + 13);
    const HexEncoder encode = GetParam().encode ? GetParam().encode : pickHexEncoder();
    for (uint32_t offset = 0; offset < 4; ++offset)
        for (uint32_t count = 0; count <= 260; ++count) {
            std::string out(2 * count + 8, '#');
            char *end = encode(&out[1], bytes.data() + offset, count);
            ASSERT_EQ(end, &out[1] + 2 * count) << "count " << count;
            ASSERT_EQ(out.substr(1, 2 * count), plainDigits(bytes.data() + offset, count))
                << "count " << count;
            ASSERT_EQ(out[0], '#');
            ASSERT_EQ(out.substr(1 + 2 * count), std::string(7, '#'))
                << "wrote past the end, count " << count;
        }
}

INSTANTIATE_TEST_SUITE_P(Variants, HexEncoders, ::testing::ValuesIn(encoders()),
                         [](const auto &info) { return vxtest::titleName(info.param.name); });

#if defined(__i386__) || defined(__x86_64__)
TEST(HexEncoderPick, TakesTheWidestThisMachineOffers) {
    EXPECT_EQ(pickHexEncoder(), vxtest::widestOffered(vxtest::kHexEncoders).encode);
}
#endif

}  // namespace
