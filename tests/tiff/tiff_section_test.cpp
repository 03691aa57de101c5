// The filter inside a larger file: epstool's EPS files carry a TIFF section,
// and with the kernel's open, seek and close routines exchanged for ones
// that make that section look like a whole file (as a delegating module
// does), the filter must read the section alone, through the kernel alone.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "standin/tiff/vxtif.h"
#include "test_support.h"
#include "tiff_host.h"

using namespace tifftest;

namespace {

struct Section {
    int32_t real = -1;
    uint32_t offset = 0, length = 0;
    KrnOpenFn open = nullptr;
    KrnReadFn read = nullptr;
    KrnSeekFn seek = nullptr;
    KrnCloseFn close = nullptr;
    int32_t opens = 0, closes = 0, foreignHandles = 0;
    bool readOutside = false;
};
thread_local Section *t_section = nullptr;

int32_t VX_CALL sectionOpen(const char *, int32_t, int32_t) {
    Section *s = t_section;
    s->opens++;
    s->seek(s->real, (int32_t)s->offset, KRN_SEEK_SET);
    return s->real;
}

int32_t VX_CALL sectionSeek(int32_t handle, int32_t offset, int32_t origin) {
    Section *s = t_section;
    if (handle != s->real)
        s->foreignHandles++;
    int32_t r;
    if (origin == KRN_SEEK_SET)
        r = s->seek(s->real, offset + (int32_t)s->offset, KRN_SEEK_SET);
    else if (origin == KRN_SEEK_END)
        r = s->seek(s->real, (int32_t)(s->offset + s->length) + offset, KRN_SEEK_SET);
    else
        r = s->seek(s->real, offset, origin);
    return r < 0 ? r : r - (int32_t)s->offset;
}

// Reads are passed on as they are; this one only watches where they fall.
int32_t VX_CALL sectionRead(int32_t handle, void *buffer, uint32_t count) {
    Section *s = t_section;
    if (handle != s->real)
        s->foreignHandles++;
    int32_t at = s->seek(handle, 0, KRN_SEEK_CUR);
    if (at < (int32_t)s->offset || (uint64_t)at + count > (uint64_t)s->offset + s->length)
        s->readOutside = true;
    return s->read(handle, buffer, count);
}

int32_t VX_CALL sectionClose(int32_t handle) {
    Section *s = t_section;
    if (handle != s->real)
        s->foreignHandles++;
    s->closes++;
    return 0;
}

// The kernel's routines exchanged for the section's for one scope.
class Redirected {
public:
    explicit Redirected(Section *s) : s_(s) {
        s->open = sectionOpen;
        s->read = sectionRead;
        s->seek = sectionSeek;
        s->close = sectionClose;
        t_section = s;
        krnExchangeIo(&s->open, &s->read, nullptr, &s->seek, &s->close);
    }
    ~Redirected() {
        krnExchangeIo(&s_->open, &s_->read, nullptr, &s_->seek, &s_->close);
        t_section = nullptr;
    }

private:
    Section *s_;
};

uint32_t le32(const std::string &b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
           (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

std::string epsPath(const std::string &name) {
    return vxtest::fixturePath("tiff/" + name + ".eps");
}

// Opens the EPS file and reads where its binary header puts the TIFF.
bool openSection(const std::string &path, Section *s) {
    std::string bytes = vxtest::readFile(path);
    if (bytes.size() < 30 || le32(bytes, 0) != 0xC6D3D0C5u)
        return false;
    s->offset = le32(bytes, 20);
    s->length = le32(bytes, 24);
    s->real = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    return s->real >= 0 && s->offset > 0 && (uint64_t)s->offset + s->length <= bytes.size();
}

struct Preview {
    const char *name;  // tests/fixtures/tiff/<name>.eps, reference <name>.ppm
    int32_t bitsPerPixel;
    const char *compression;
};

const Preview kPreviews[] = {
    {"mono1_tiff4", 1, "None"},           {"rgb24_tiff6u", 24, "None"},
    {"rgb24_tiff6p", 24, "PackBits"},     {"gray_rgb24_tiff6u", 24, "None"},
    {"gray8_tiffgray", 8, "None"},        {"rgb24_tiff24nc", 24, "None"},
    {"mono1_tiffpack", 1, "PackBits"},    {"mono1_tifflzw", 1, "LZW"},
    {"mono1_tiffg3", 1, "CCITT Group 3"}, {"mono1_tiffg4", 1, "CCITT Group 4"},
    {"rgb12_tiff12nc", 24, "None"},       {"cmyk32_tiff32nc", 32, "None"},
    {"cmyk32_tiffsep", 32, "LZW"},
};

// Each case: tifftopnm's picture of the section, and the section opened as
// the module opens it; the host's handle is closed and the kernel's books
// checked after the case.
class EpstoolPreview : public ::testing::TestWithParam<Preview> {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            readPpm(vxtest::fixturePath(std::string("tiff/") + GetParam().name + ".ppm"), &ref));
        ASSERT_TRUE(openSection(epsPath(GetParam().name), &s));
    }
    void TearDown() override {
        if (s.real >= 0)
            krnClose(s.real);
        ledger.expectSame();
    }
    vxtest::KernelLedger ledger;
    Rgb ref;
    Section s;
};

TEST_P(EpstoolPreview, IdentifiedFromTheHostsHandle) {
    const Preview &c = GetParam();
    Described d;
    {
        Redirected r(&s);
        d = identifyHandle(s.real);
    }
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    ASSERT_EQ(d.result, RC_OK);
    EXPECT_EQ(d.info.format, FORMAT_TIFF);
    EXPECT_EQ(d.info.width, ref.width);
    EXPECT_EQ(d.info.height, ref.height);
    EXPECT_EQ(d.info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_STREQ(d.info.compression, c.compression);
    EXPECT_EQ(s.closes, 0) << "the host's handle is the host's";
    EXPECT_FALSE(s.readOutside);
    EXPECT_EQ(s.foreignHandles, 0);
    EXPECT_EQ(kctlIsOpen(s.real), 1);
}

TEST_P(EpstoolPreview, LoadsThePixelsLibtiffDecodes) {
    const Preview &c = GetParam();
    Loaded l;
    {
        Redirected r(&s);
        l = load(epsPath(c.name));
    }
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    ASSERT_EQ(l.result, RC_OK);
    EXPECT_EQ(l.getInfoCalls, 0);
    Rgb got = toRgb(l);
    EXPECT_EQ(got.width, ref.width);
    EXPECT_EQ(got.height, ref.height);
    EXPECT_TRUE(got.samples == ref.samples) << "pixels differ from tifftopnm's";
    EXPECT_GE(s.opens, 1);
    EXPECT_EQ(s.closes, s.opens) << "every open it made, closed through the kernel";
    EXPECT_FALSE(s.readOutside);
    EXPECT_EQ(s.foreignHandles, 0);
    EXPECT_EQ(kctlIsOpen(s.real), 1);
}

// A section that ends before its TIFF does: the bytes that follow in the
// real file are not the TIFF's, and the filter never reads them.
TEST_P(EpstoolPreview, SectionCutShortIsRefusedWithoutReadingBeyondIt) {
    const Preview &c = GetParam();
    s.length /= 2;
    Described d;
    Loaded l;
    {
        Redirected r(&s);
        d = identifyHandle(s.real);
        l = load(epsPath(c.name));
    }
    EXPECT_EQ(d.result, RC_NOT_RECOGNIZED);
    EXPECT_EQ(l.result, RC_BAD_FORMAT);
    EXPECT_FALSE(s.readOutside);
    EXPECT_EQ(s.closes, s.opens);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EpstoolPreview, ::testing::ValuesIn(kPreviews),
                         vxtest::CaseName());

// Damaged CCITT previews found by fuzzing. libtiff's CCITT codecs decode
// one bit a pixel and fill only the first part of a row of several
// samples: such a picture is refused at load, whatever its data. A damaged
// row of a picture of one sample is completed by libtiff itself, as its
// tools complete it, and delivered so. Either way each delivered byte is
// one the filter or libtiff wrote: the answer and the rows are the same
// whatever the kernel's new blocks held.
struct DamagedPreview {
    const char *name;  // tests/fixtures/tiff/<name>.eps; <name>.ppm when it loads
    int32_t loadResult;
};

const DamagedPreview kDamagedPreviews[] = {
    {"damaged_g3_367_samples", RC_BAD_FORMAT},
    {"damaged_rle_10_samples", RC_BAD_FORMAT},
    {"damaged_g3_patched", RC_OK},
};

class DamagedCcittPreview : public ::testing::TestWithParam<DamagedPreview> {
protected:
    void TearDown() override {
        kctlFillNewBlocks(-1);
        ledger.expectSame();
    }
    vxtest::KernelLedger ledger;
};

TEST_P(DamagedCcittPreview, SameAnswerAndRowsWhateverNewBlocksHeld) {
    const DamagedPreview &c = GetParam();
    Rgb ref;
    if (c.loadResult == RC_OK) {
        ASSERT_TRUE(readPpm(vxtest::fixturePath(std::string("tiff/") + c.name + ".ppm"), &ref));
    }
    for (int32_t fill : {0x00, 0xA5, 0xFF}) {
        SCOPED_TRACE(fill);
        kctlFillNewBlocks(fill);
        Section s;
        ASSERT_TRUE(openSection(epsPath(c.name), &s));
        Described d;
        Loaded l;
        {
            Redirected r(&s);
            d = identifyHandle(s.real);
            l = load(epsPath(c.name));
        }
        krnClose(s.real);
        // The description stands: only the rows cannot be had.
        EXPECT_EQ(d.result, RC_OK);
        EXPECT_EQ(l.result, c.loadResult);
        EXPECT_EQ(s.closes, s.opens);
        if (c.loadResult != RC_OK) {
            EXPECT_TRUE(l.rows.empty()) << l.rows.size() << " rows delivered";
            continue;
        }
        Rgb got = toRgb(l);
        EXPECT_EQ(got.width, ref.width);
        EXPECT_EQ(got.height, ref.height);
        EXPECT_TRUE(got.samples == ref.samples) << "pixels differ from tifftopnm's";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedCcittPreview, ::testing::ValuesIn(kDamagedPreviews),
                         vxtest::CaseName());

}  // namespace
