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

TEST(HexEncoders, EveryByteEveryCountEveryAlignment) {
    std::vector<uint8_t> bytes(256 + 80);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 167 + 13);
    std::vector<Encoder> encoders = {&encodeHexScalar, pickHexEncoder()};
    if (cpuHasSse2()) encoders.push_back(&encodeHexSse2);
    for (Encoder encode : encoders)
        for (uint32_t offset = 0; offset < 4; ++offset)
            for (uint32_t count = 0; count <= 260; ++count) {
                std::string out(2 * count + 8, '#');
                char *end = encode(&out[1], bytes.data() + offset, count);
                ASSERT_EQ(end, &out[1] + 2 * count) << "count " << count;
                ASSERT_EQ(out.substr(1, 2 * count), plainDigits(bytes.data() + offset, count)) << "count " << count;
                ASSERT_EQ(out[0], '#');
                ASSERT_EQ(out.substr(1 + 2 * count), std::string(7, '#')) << "wrote past the end, count " << count;
            }
}

}  // namespace
