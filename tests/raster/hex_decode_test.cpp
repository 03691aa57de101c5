// The decoders against each other and against the loader's rules written out
// plainly: every byte value, random texts, every way of cutting them into
// chunks and rows. Decoding stops at a fixed place (the digit that completes
// the row, or the end of the text at hand), so the vector path must leave its
// cursor exactly where the scalar one does, call for call.
#include <cstdio>
#include <random>
#include <tuple>

#include "sample_digit.h"
#include "hex_variants.h"
#include "raster/hex/cpu_features.h"
#include "raster/hex/hex_decode.h"
#include "test_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef void (*Decoder)(HexCursor *);

// As readhexstring reads them (the rule the fuzz targets hold the decoders
// to as well): the sixteen figures and letters of either case are digits,
// every other byte is skipped.
bool skipped(uint8_t b) { return sampleDigit(b) < 0; }

// The whole text to bytes, one byte of text at a time.
Bytes reference(const Bytes &text) {
    Bytes out;
    bool high = true;
    for (uint8_t b : text) {
        if (skipped(b))
            continue;
        if (high)
            out.push_back((uint8_t)(sampleDigit(b) << 4));
        else
            out.back() |= sampleDigit(b);
        high = !high;
    }
    if (!high)
        out.pop_back();
    return out;
}

struct Step {
    size_t textAt, outAt;
    int32_t pending;
    bool operator==(const Step &o) const {
        return textAt == o.textAt && outAt == o.outAt && pending == o.pending;
    }
};

struct Run {
    Bytes out;
    std::vector<Step> steps;
};

// Decodes the text as the loader does: chunks of `chunk` bytes copied into a
// buffer of their own, rows of `rowBytes`, the half byte carried across chunk
// borders. Rows stop where the text runs out.
Run decodeInChunks(Decoder decode, const Bytes &text, size_t chunk, size_t rowBytes) {
    Run run;
    Bytes buffer(chunk), row(rowBytes + 16, 0xEE);
    size_t fed = 0;
    auto refill = [&](HexCursor &c) {
        size_t n = std::min(chunk, text.size() - fed);
        std::copy(text.begin() + fed, text.begin() + fed + n, buffer.begin());
        fed += n;
        c.text = buffer.data();
        c.end = buffer.data() + n;
    };
    HexCursor c;
    refill(c);
    for (;;) {
        c.out = row.data();
        c.outEnd = row.data() + rowBytes;
        c.pendingHigh = -1;
        for (;;) {
            decode(&c);
            run.steps.push_back(
                {fed - (size_t)(c.end - c.text), (size_t)(c.out - row.data()), c.pendingHigh});
            if (c.out == c.outEnd)
                break;
            if (fed == text.size() && c.text == c.end)
                return run;
            if (c.text == c.end)
                refill(c);
        }
        for (size_t i = rowBytes; i < row.size(); ++i)
            if (row[i] != 0xEE)
                ADD_FAILURE() << "wrote past the row's end";
        run.out.insert(run.out.end(), row.begin(), row.begin() + rowBytes);
    }
}

// Every decoder, each skipped with its reason where this machine cannot
// run it; the scalar one is the oracle of the others and always runs.
typedef vxtest::HexDecoderVariant Variant;
using vxtest::kHexDecoders;

std::string variantName(const ::testing::TestParamInfo<Variant> &info) {
    return vxtest::titleName(info.param.name);
}

// The decoder against the text's rules, and its cursor against the scalar
// decoder's, call for call.
void expectAgrees(Decoder decode, const Bytes &text, size_t chunk, size_t rowBytes,
                  const std::string &what) {
    Bytes expected = reference(text);
    expected.resize(expected.size() / rowBytes * rowBytes);
    Run scalar = decodeInChunks(&decodeHexScalar, text, chunk, rowBytes);
    EXPECT_EQ(scalar.out, expected) << what;
    Run run = decodeInChunks(decode, text, chunk, rowBytes);
    EXPECT_EQ(run.out, expected) << what;
    EXPECT_TRUE(run.steps == scalar.steps) << what << ": the cursor stops elsewhere";
}

class HexDecoders : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!GetParam().available())
            GTEST_SKIP() << vxtest::titleName(GetParam().name) << ": "
                         << vxtest::kHexVariantNotOffered;
    }
    void expectAllAgree(const Bytes &text, size_t chunk, size_t rowBytes, const std::string &what) {
        expectAgrees(GetParam().decode, text, chunk, rowBytes, what);
    }
};

#if defined(__i386__) || defined(__x86_64__)
TEST(HexDecoderPick, TakesTheWidestThisMachineOffers) {
    EXPECT_TRUE(cpuHasSse2());
    EXPECT_TRUE(cpuHasSsse3());
    EXPECT_EQ(pickHexDecoder(), vxtest::widestOffered(kHexDecoders).decode);
    for (const vxtest::HexDecoderVariant &v : kHexDecoders)
        if (!v.available())
            std::printf("note: no %s here: its decoder is not run\n", v.name);
}
#endif

TEST_P(HexDecoders, EveryPairOfByteValuesAtEveryAlignment) {
    // Digits of both cases, and between them every byte that is skipped.
    Bytes all;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            all.push_back((uint8_t)a);
            all.push_back((uint8_t)b);
        }
    for (size_t lead = 0; lead < 3; ++lead) {
        Bytes text(lead, ' ');
        text.insert(text.end(), all.begin(), all.end());
        expectAllAgree(text, 1 << 16, 4096, "lead " + std::to_string(lead));
        expectAllAgree(text, 1 << 16, 4095, "odd rows, lead " + std::to_string(lead));
    }
}

TEST_P(HexDecoders, EveryByteValueNextToEverySkippedByte) {
    Bytes text;
    for (int b = 0; b < 256; ++b)
        for (uint8_t s : {' ', '\r', '\n', '\t', '\f', '\0', 'G', 'g', '%', '\x80', '\xff'}) {
            text.insert(text.end(), {(uint8_t)b, s, (uint8_t)b, '0', s, s, (uint8_t)b});
            for (int k = 0; k < b % 37; ++k)
                text.push_back((uint8_t)('0' + k % 10));
        }
    for (size_t rowBytes : {1u, 7u, 16u, 17u, 1000u})
        expectAllAgree(text, 1 << 16, rowBytes, "row " + std::to_string(rowBytes));
}

// The writer's own layout: each row in lines of 120 digits and CR LF, the
// rest of the row on a shorter line, an empty line behind a row of whole
// lines; now and then a byte changed, so that the whole-line path must give
// way to the general one at every place of a line.
Bytes writerText(std::mt19937 &rng, size_t width, size_t height, int changes) {
    static const char digits[] = "0123456789ABCDEF";
    Bytes text;
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const int b = byte(rng);
            text.push_back((uint8_t)digits[b >> 4]);
            text.push_back((uint8_t)digits[b & 15]);
            if ((x + 1) % 60 == 0 || x + 1 == width) {
                text.push_back('\r');
                text.push_back('\n');
            }
        }
        if (width % 60 == 0) {
            text.push_back('\r');
            text.push_back('\n');
        }
    }
    static const uint8_t changed[] = {'a', 'f', ' ', '\t', '\n', '\r', 'G', 0, 0x80};
    for (int i = 0; i < changes && !text.empty(); ++i)
        text[(size_t)byte(rng) * 4099 % text.size()] = changed[byte(rng) % sizeof changed];
    return text;
}

TEST_P(HexDecoders, WriterLinesWholeAndChanged) {
    std::mt19937 rng(20261225u);
    for (size_t width : {1u, 59u, 60u, 61u, 119u, 120u, 121u, 180u, 1000u}) {
        for (int changes : {0, 1, 5}) {
            const Bytes text = writerText(rng, width, 9, changes);
            for (size_t chunk : {(size_t)1 << 16, (size_t)122, (size_t)128, (size_t)200,
                                 (size_t)4096, (size_t)61}) {
                expectAllAgree(text, chunk, width,
                               "width " + std::to_string(width) + ", " + std::to_string(changes) +
                                   " changed, chunk " + std::to_string(chunk));
                // Rows other than the writer's split its lines anywhere.
                expectAllAgree(text, chunk, width + 7,
                               "rows of width + 7, width " + std::to_string(width));
            }
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, HexDecoders, ::testing::ValuesIn(kHexDecoders), variantName);

enum Kind { WRITER_LINES, RANDOM_BYTES, BLANK_HEAVY, LONG_BLANK_RUNS };

Bytes randomText(std::mt19937 &rng, Kind kind, size_t length) {
    static const char hex[] = "0123456789ABCDEFabcdef";
    Bytes text;
    std::uniform_int_distribution<int> byte(0, 255), percent(0, 99);
    while (text.size() < length) {
        switch (kind) {
        case WRITER_LINES: {
            int digits = 2 * (1 + byte(rng) % 60);
            for (int i = 0; i < digits; ++i)
                text.push_back((uint8_t)hex[byte(rng) % 16]);
            text.push_back('\r');
            text.push_back('\n');
            break;
        }
        case RANDOM_BYTES:
            text.push_back((uint8_t)byte(rng));
            break;
        case BLANK_HEAVY: {
            int p = percent(rng);
            text.push_back(p < 40 ? (uint8_t) " \r\n"[p % 3] : (uint8_t)hex[byte(rng) % 22]);
            break;
        }
        case LONG_BLANK_RUNS: {
            int run = byte(rng) % 70;
            for (int i = 0; i < run; ++i)
                text.push_back((uint8_t) " \r\n"[byte(rng) % 3]);
            int digits = byte(rng) % 90;
            for (int i = 0; i < digits; ++i)
                text.push_back((uint8_t)byte(rng));
            break;
        }
        }
    }
    return text;
}

struct RandomCase {
    const char *name;
    Kind kind;
};

class RandomTexts : public ::testing::TestWithParam<std::tuple<RandomCase, Variant>> {
protected:
    void SetUp() override {
        const Variant &v = std::get<1>(GetParam());
        if (!v.available())
            GTEST_SKIP() << vxtest::titleName(v.name) << ": " << vxtest::kHexVariantNotOffered;
    }
};

TEST_P(RandomTexts, AgreeWithTheScalarDecoderAcrossChunkAndRowBorders) {
    const Kind kind = std::get<0>(GetParam()).kind;
    std::mt19937 rng(20261222u + kind);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    for (int round = 0; round < 60; ++round) {
        Bytes text = randomText(rng, kind, 200 + pick(rng) % 6000);
        size_t chunk = round % 5 == 0 ? 1 + pick(rng) % 8 : 1 + pick(rng) % 700;
        size_t rowBytes = round % 7 == 0 ? 1 + pick(rng) % 4 : 1 + pick(rng) % 400;
        expectAgrees(std::get<1>(GetParam()).decode, text, chunk, rowBytes,
                     "round " + std::to_string(round) + " chunk " + std::to_string(chunk) +
                         " row " + std::to_string(rowBytes));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomTexts,
                         ::testing::Combine(::testing::ValuesIn(std::vector<RandomCase>{
                                                {"WriterLines", WRITER_LINES},
                                                {"RandomBytes", RANDOM_BYTES},
                                                {"BlankHeavy", BLANK_HEAVY},
                                                {"LongBlankRuns", LONG_BLANK_RUNS},
                                            }),
                                            ::testing::ValuesIn(kHexDecoders)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    vxtest::titleName(std::get<1>(info.param).name);
                         });

}  // namespace
