// The encoders against digits written out plainly, for every byte value,
// every count up to a few vector steps and every alignment.
#include "raster/cpu_features.h"
#include "raster/hex_encode.h"
#include "test_support.h"

namespace {

typedef char *(*Encoder)(char *, const uint8_t *, uint32_t);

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
// it; plain digits are the oracle.
struct Variant {
    const char *name;
    Encoder encode;
    bool (*available)();
};
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

bool always() { return true; }

class HexEncoders : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!GetParam().available())
            GTEST_SKIP() << GetParam().name
                         << ": this CPU (or its system) does not offer the instructions";
    }
};

TEST_P(HexEncoders, EveryByteEveryCountEveryAlignment) {
    std::vector<uint8_t> bytes(256 + 80);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 167 + 13);
    const Encoder encode = GetParam().encode ? GetParam().encode : pickHexEncoder();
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

INSTANTIATE_TEST_SUITE_P(Variants, HexEncoders,
                         ::testing::Values(Variant{"Scalar", &encodeHexScalar, &always},
                                           Variant{"Picked", nullptr, &always},
                                           Variant{"Sse2", &encodeHexSse2, &cpuHasSse2},
                                           Variant{"Avx2", &encodeHexAvx2, &cpuHasAvx2}),
                         [](const auto &info) { return std::string(info.param.name); });

#if defined(__i386__) || defined(__x86_64__)
TEST(HexEncoderPick, TakesTheWidestThisMachineOffers) {
    EXPECT_EQ(pickHexEncoder(), cpuHasAvx2()   ? &encodeHexAvx2
                                : cpuHasSse2() ? &encodeHexSse2
                                               : &encodeHexScalar);
}
#endif

}  // namespace
