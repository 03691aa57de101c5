// A host whose rowSink works through the kernel and the module while a
// format-63 load runs: the built module, the stand-in TIFF filter beside it,
// and files with TIFF previews made by epstool. Whatever the rowSink does,
// the outer load keeps its rows, the rowSink's own files get its bytes, and
// a delegation asked for inside the running one is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "kernel_control.h"
#include "load_request.h"
#include "module/bitmap_rows.h"
#include "module/kernel.h"
#include "test_support.h"

namespace {

typedef std::vector<uint8_t> Row;

// The PostScript file and its rows, top row first.
const std::vector<Row> kPlainRows = {{0x00, 0x10, 0x20}, {0xA0, 0xB0, 0xFF}};
const char kPlainEps[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                         "3 2 8 [3 0 0 -2 0 2] {currentfile picstr readhexstring pop} image\r\n"
                         "001020\r\nA0B0FF\r\nshowpage\r\n";

std::string preview(const char *name) {
    return vxtest::fixturePath(std::string("tiff/") + name + ".eps");
}

// What one load delivered, and the work its rowSink does for each row.
struct Sink {
    std::vector<Row> rows;
    std::function<void(const Row &)> onRow;
};

class HostCallbacks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(openModule(vxtest::buildPath("VXEPS62N.dll"), module), "");
    }
    static void TearDownTestSuite() { closeModule(module); }
    void SetUp() override { kctlMemFileSet("mem:plain.eps", kPlainEps, sizeof kPlainEps - 1); }
    void TearDown() override {
        kctlMemFileRemove("mem:plain.eps");
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    }

    static int32_t VX_CALL describeAs(const char *, ImageInfo *info) {
        info->format = describedFormat;
        return 1;
    }
    static int32_t VX_CALL collect(Bitmap *bitmap, const uint8_t *row, int32_t, HostWord data) {
        Sink *sink = reinterpret_cast<Sink *>(data);
        Row copy(row, row + static_cast<size_t>(bitmapRowBytes(bitmap->width, bitmap->bitsPerPixel)));
        sink->rows.push_back(copy);
        if (sink->onRow)
            sink->onRow(copy);
        return 1;
    }

    // fltLoad with a getInfo that answers `format` and a rowSink into sink.
    static int32_t load(const std::string &name, int32_t format, Sink *sink, Bitmap *bitmap) {
        describedFormat = format;
        LoadRequest request = vxtest::loadRequest(
            name.c_str(), bitmap, collect, reinterpret_cast<HostWord>(sink), describeAs, 4096);
        return module.fltLoad(&request);
    }

    static int32_t identifyHandle(int32_t handle, ImageInfo *info) {
        InfoRequest request = {0, handle, info};
        return module.fltInfo(&request);
    }

    // The outer load of a TIFF preview, with `onRow` run for every row; its
    // rows are checked against the same load without it.
    void loadPreviewWith(const std::function<void(const Row &)> &onRow) {
        Sink plain, busy;
        Bitmap plainBitmap = {}, busyBitmap = {};
        ASSERT_EQ(load(preview("gray8_tiffgray"), FORMAT_EPS_TIFF_PREVIEW, &plain, &plainBitmap),
                  RC_OK);
        ASSERT_FALSE(plain.rows.empty());
        busy.onRow = onRow;
        vxtest::KernelLedger ledger;
        EXPECT_EQ(load(preview("gray8_tiffgray"), FORMAT_EPS_TIFF_PREVIEW, &busy, &busyBitmap),
                  RC_OK);
        ledger.expectSame("after the outer load");
        EXPECT_EQ(busy.rows, plain.rows) << "the outer load's rows";
    }

    static LoadedModule module;
    static int32_t describedFormat;
};
LoadedModule HostCallbacks::module;
int32_t HostCallbacks::describedFormat = 0;

// A file of the rowSink's own, opened, extended and closed through the kernel
// for every row: all the rows reach it, none reach the EPS file.
TEST_F(HostCallbacks, RowSinkWritesAFileOfItsOwn) {
    kctlMemFileRemove("mem:rows.bin");
    std::string expected;
    std::vector<int32_t> ends;
    loadPreviewWith([&](const Row &row) {
        int32_t own =
            krnOpen("mem:rows.bin", 0x8102, KRN_MODE_WRITE);  // binary, create, read and write
        ASSERT_GE(own, 0);
        ends.push_back(krnSeek(own, 0, KRN_SEEK_END));
        EXPECT_EQ(krnWrite(own, row.data(), static_cast<uint32_t>(row.size())),
                  static_cast<int32_t>(row.size()));
        EXPECT_EQ(krnClose(own), 0);
        expected.append(row.begin(), row.end());
    });
    const void *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(kctlMemFileGet("mem:rows.bin", &data, &size), 1);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), expected);
    // Each seek to the end found the rows written before (all rows are alike
    // in size).
    ASSERT_FALSE(ends.empty());
    const int32_t rowSize = static_cast<int32_t>(expected.size() / ends.size());
    for (size_t i = 0; i < ends.size(); ++i)
        EXPECT_EQ(ends[i], static_cast<int32_t>(i) * rowSize) << "row " << i;
    kctlMemFileRemove("mem:rows.bin");
}

// Identifying or loading a file with a TIFF preview from inside the running
// delegation is refused, on a handle the host opened before the load and on
// one it opens inside; the outer load goes on as if nothing was asked.
TEST_F(HostCallbacks, DelegationInsideADelegationIsRefused) {
    int32_t earlier = krnOpen(preview("rgb24_tiff6u").c_str(), KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(earlier, 0);
    {
        ImageInfo info = {};
        ASSERT_EQ(identifyHandle(earlier, &info), RC_OK) << "recognised outside a delegation";
    }
    std::vector<int32_t> infoResults, loadResults;
    loadPreviewWith([&](const Row &) {
        ImageInfo info = {};
        infoResults.push_back(identifyHandle(earlier, &info));
        int32_t inside = krnOpen(preview("mono1_tiff4").c_str(), KRN_OPEN_READ, KRN_MODE_READ);
        EXPECT_GE(inside, 0);
        infoResults.push_back(identifyHandle(inside, &info));
        EXPECT_EQ(krnClose(inside), 0);
        Sink inner;
        Bitmap bitmap = {};
        loadResults.push_back(
            load(preview("mono1_tiff4"), FORMAT_EPS_TIFF_PREVIEW, &inner, &bitmap));
        EXPECT_TRUE(inner.rows.empty());
    });
    ASSERT_FALSE(infoResults.empty());
    EXPECT_EQ(infoResults, std::vector<int32_t>(infoResults.size(), RC_NOT_RECOGNIZED));
    EXPECT_EQ(loadResults, std::vector<int32_t>(loadResults.size(), RC_BAD_FORMAT));
    EXPECT_EQ(krnClose(earlier), 0);
}

uint32_t le32At(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The host opens the very file being loaded from inside its rowSink: the
// module cannot tell that open from the sibling's, so the name gives the
// section, as it gives the sibling every time: the lent handle at the
// section's first byte, its end the section's end, a close that leaves it
// open. Hosts are told not to do this (the README). The stand-in filter
// seeks before every strip it reads, so its rows come out whole all the
// same; nothing is left open.
TEST_F(HostCallbacks, RowSinkOpensTheFileBeingLoaded) {
    const std::string path = preview("gray8_tiffgray");
    const std::string bytes = vxtest::readFile(path);
    ASSERT_GT(bytes.size(), 30u);
    const uint32_t sectionOffset = le32At(bytes, 20), sectionLength = le32At(bytes, 24);
    ASSERT_LE(sectionOffset + sectionLength, bytes.size());
    int rounds = 0;
    loadPreviewWith([&](const Row &) {
        ++rounds;
        const int32_t lent = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(lent, 0);
        char start[4] = {};
        ASSERT_EQ(krnRead(lent, start, 4), 4);
        EXPECT_EQ(std::string(start, 4), bytes.substr(sectionOffset, 4))
            << "the section's first bytes, not the file's";
        EXPECT_EQ(krnSeek(lent, 0, KRN_SEEK_END), static_cast<int32_t>(sectionLength));
        EXPECT_EQ(krnClose(lent), 0);
        EXPECT_EQ(kctlIsOpen(lent), 1) << "the lent handle stays open for its owner";
    });
    EXPECT_GT(rounds, 0);
}

// A PostScript file is no delegation: identified and loaded from inside the
// rowSink as anywhere else.
TEST_F(HostCallbacks, PostScriptInsideADelegationWorks) {
    int rounds = 0;
    loadPreviewWith([&](const Row &) {
        ++rounds;
        int32_t handle = krnOpen("mem:plain.eps", KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(handle, 0);
        ImageInfo info = {};
        EXPECT_EQ(identifyHandle(handle, &info), RC_OK);
        EXPECT_EQ(info.format, FORMAT_EPS_RASTER);
        EXPECT_EQ(info.width, 3);
        EXPECT_EQ(info.height, 2);
        EXPECT_EQ(krnClose(handle), 0);
        Sink inner;
        Bitmap bitmap = {};
        EXPECT_EQ(load("mem:plain.eps", FORMAT_EPS_RASTER, &inner, &bitmap), RC_OK);
        EXPECT_EQ(inner.rows, kPlainRows);
    });
    EXPECT_GT(rounds, 0);
}

}  // namespace
