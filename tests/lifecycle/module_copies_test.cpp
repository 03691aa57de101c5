// The built module, copied into folders of its own with or without a
// sibling beside it: it looks for VXTIF62N.DLL in its own folder and only
// there, and works on with what it found.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/module_loader.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "loaded_library.h"
#include "module_run.h"
#include "netpbm.h"
#include "test_support.h"
#include "case_name.h"

namespace {

// Copies the built module into a scratch folder, puts no sibling or a partial one beside it, loads
// the copy and checks what fltInfo and fltLoad return. An in-memory file with a TIFF preview
// section is the input, since its results depend on which sibling entry was found. The steps run
// in a fixed order: folder and sibling first, then the ledger, the load, the two calls and the
// close, after which the ledger must match again.
void putLe32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A binary header whose TIFF section is the 16 bytes behind it.
std::string previewFile() {
    std::string bytes(30, '\0');
    bytes.replace(0, 4, "\xC5\xD0\xD3\xC6", 4);
    // The section starts at byte 30, right behind the header, and is 16 bytes long. The whole file
    // is 30 + 16 = 46 bytes, the length the test passes to kctlMemFileSet.
    putLe32(bytes, 20, 30);
    putLe32(bytes, 24, 16);
    return bytes + std::string(16, 't');
}

// Reports the preview format without asking any sibling, so that fltLoad gets past identification
// even where the sibling has no fltInfo.
int32_t VX_CALL describeAs63(const char *, ImageInfo *info) {
    info->format = FORMAT_EPS_TIFF_PREVIEW;
    return 1;
}

enum SiblingKind { NONE, INFO_ONLY, LOAD_ONLY };

struct CopyCase {
    const char *name;
    SiblingKind sibling;
    int32_t infoResult;
    int32_t infoWidth;  // when recognised
    int32_t loadResult;
};

class ModuleCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ModuleCopy, UsesTheSiblingInItsOwnFolder) {
    const CopyCase &c = GetParam();
    std::string folder = vxtest::scratchPath("module");
    ASSERT_TRUE(vxtest::makeDirectory(folder));
    std::string module = folder + "/VXEPS62N.dll";
    ASSERT_TRUE(vxtest::copyFile(vxtest::buildPath("VXEPS62N.dll"), module));
    std::string sibling = folder + "/VXTIF62N.DLL";
    // A sibling left by an earlier run would spoil the case that expects none, so it is removed
    // first; a file that is not there does no harm.
    std::remove(sibling.c_str());
    const char *siblingFile = c.sibling == INFO_ONLY   ? "partial_sibling_info.dll"
                              : c.sibling == LOAD_ONLY ? "partial_sibling_load.dll"
                                                       : nullptr;
    if (siblingFile) {
        ASSERT_TRUE(vxtest::copyFile(vxtest::buildPath(siblingFile), sibling));
    }

    vxtest::KernelLedger ledger;
    LoadedModule loaded;
    ASSERT_EQ(openModule(module, loaded), "") << "the attach succeeds regardless";
    EXPECT_EQ(vxtest::isLoaded(sibling), c.sibling != NONE);
    // The build folder holds the full sibling under the same name, and loading that one would hide
    // a search outside the module's folder.
    EXPECT_FALSE(vxtest::isLoaded(vxtest::buildPath("VXTIF62N.DLL")))
        << "never a sibling from elsewhere";

    kctlMemFileSet("mem:copies.eps", previewFile().data(), 46);
    int32_t handle = krnOpen("mem:copies.eps", KRN_OPEN_READ, KRN_MODE_READ);
    ImageInfo info = {};
    InfoRequest request = {0, handle, &info};
    EXPECT_EQ(loaded.fltInfo(&request), c.infoResult);
    if (c.infoResult == RC_OK) {
        EXPECT_EQ(info.format, FORMAT_EPS_TIFF_PREVIEW);
        EXPECT_EQ(info.width, c.infoWidth);
    }
    krnClose(handle);

    Bitmap bitmap = {};
    LoadRequest load = {};
    load.fileName = "mem:copies.eps";
    load.bitmap = &bitmap;
    load.getInfo = describeAs63;
    load.readBufferSize = 4096;
    EXPECT_EQ(loaded.fltLoad(&load), c.loadResult);
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);

    closeModule(loaded);
    // Closing the module must also release the sibling it loaded.
    EXPECT_FALSE(vxtest::isLoaded(sibling));
    kctlMemFileRemove("mem:copies.eps");
    ledger.expectSame();
}

// Width 21 and result 42 are expected only where the matching sibling entry exists. With an entry
// missing, fltInfo falls back to RC_NOT_RECOGNIZED and fltLoad to RC_BAD_FORMAT, each
// independently of the other.
INSTANTIATE_TEST_SUITE_P(Siblings, ModuleCopy,
                         ::testing::ValuesIn(std::vector<CopyCase>{
                             {"missing", NONE, RC_NOT_RECOGNIZED, 0, RC_BAD_FORMAT},
                             {"infoOnly", INFO_ONLY, RC_OK, 21, RC_BAD_FORMAT},
                             {"loadOnly", LOAD_ONLY, RC_NOT_RECOGNIZED, 0, 42},
                         }),
                         vxtest::CaseName());

// The module and the TIFF filter, copied into a folder of their own: a copy
// of the module that shares nothing with the built one but the kernel.
std::string copyWithSibling(const char *name) {
    const std::string folder = vxtest::scratchPath(name);
    if (!vxtest::makeDirectory(folder) ||
        !vxtest::copyFile(vxtest::buildPath("VXEPS62N.dll"), folder + "/VXEPS62N.dll") ||
        !vxtest::copyFile(vxtest::buildPath("VXTIF62N.DLL"), folder + "/VXTIF62N.DLL"))
        return "";
    return folder + "/VXEPS62N.dll";
}

struct TwoCopiesCase {
    const char *name;
    bool processWide;
};

class TwoCopies : public ::testing::TestWithParam<TwoCopiesCase> {};

// Two copies of the module from two folders in one process: a thread
// delegates through each, and a third loads PostScript through the second.
// Nothing crashes; every preview answer is the picture or, when the
// kernel keeps one table for the process and the other copy holds it, a
// refusal with nothing delivered; every PostScript load answers 1; at the
// end the kernel has its own routines and nothing is left open.
TEST_P(TwoCopies, NeverMeetInTheKernelsTable) {
    const TwoCopiesCase &c = GetParam();
    const std::string first = copyWithSibling("first"), second = copyWithSibling("second");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string preview = vxtest::fixturePath("tiff/gray8_tiffgray.eps");
    vxtest::Netpbm reference;
    ASSERT_TRUE(vxtest::readPpm(vxtest::fixturePath("tiff/gray8_tiffgray.ppm"), &reference));
    const std::string plain = vxtest::scratchPath("plain.eps");
    ASSERT_TRUE(vxtest::writeFile(plain, "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                                         "2 1 8 [2 0 0 -1 0 1] {currentfile picstr "
                                         "readhexstring pop} image\r\n10F0\r\nshowpage\r\n"));

    const int32_t blocksBefore = kctlLiveBlocks(), handlesBefore = kctlOpenHandles();
    LoadedModule copies[2];
    ASSERT_EQ(openModule(first, copies[0]), "");
    ASSERT_EQ(openModule(second, copies[1]), "");
    kctlProcessWideExchange(c.processWide ? 1 : 0);
    // Slow exchanges widen the windows in which the copies meet.
    kctlSlowExchange(200);

    const int kRounds = 20;
    std::atomic<int> ready{0}, delegating{2};
    std::atomic<int> previewsLoaded{0}, refused{0}, wrong{0}, plainLoads{0};
    auto delegate = [&](const LoadedModule &copy) {
        ready++;
        while (ready.load() < 3)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            const vxtest::Picture p = vxtest::identifyAndLoad(copy, preview);
            if (p.infoResult == RC_OK && p.loadResult == RC_OK &&
                vxtest::rgbOf(p) == reference.samples)
                previewsLoaded++;
            else if (c.processWide && (p.infoResult == RC_NOT_RECOGNIZED ||
                                       (p.loadResult == RC_BAD_FORMAT && p.rows.empty())))
                refused++;
            else
                wrong++;
        }
        delegating--;
    };
    std::thread one(delegate, std::cref(copies[0])), two(delegate, std::cref(copies[1]));
    std::thread plainThread([&] {
        ready++;
        while (ready.load() < 3)
            std::this_thread::yield();
        for (int round = 0; round == 0 || delegating.load() > 0; ++round) {
            const vxtest::Picture p = vxtest::identifyAndLoad(copies[1], plain);
            if (p.infoResult == RC_OK && p.loadResult == RC_OK && p.rows.size() == 1 &&
                p.rows[0] == std::vector<uint8_t>{0x10, 0xF0})
                plainLoads++;
            else
                wrong++;
        }
    });
    one.join();
    two.join();
    plainThread.join();
    EXPECT_EQ(kctlRoutinesAreOwn(), 1) << "the kernel's own routines after the last delegation";
    kctlSlowExchange(0);
    kctlProcessWideExchange(0);

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(previewsLoaded.load() + refused.load(), 2 * kRounds);
    EXPECT_GT(previewsLoaded.load(), 0);
    EXPECT_GT(plainLoads.load(), 0);
    closeModule(copies[1]);
    closeModule(copies[0]);
    EXPECT_EQ(kctlOpenHandles(), handlesBefore);
#ifndef _WIN32
    // Under Windows the platform's own threads hold blocks of their own.
    EXPECT_EQ(kctlLiveBlocks(), blocksBefore);
#else
    (void)blocksBefore;
#endif
}

INSTANTIATE_TEST_SUITE_P(Exchanges, TwoCopies,
                         ::testing::ValuesIn(std::vector<TwoCopiesCase>{
                             {"perThread", false},
                             {"processWide", true},
                         }),
                         vxtest::CaseName());

}  // namespace
