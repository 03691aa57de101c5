// The built module, copied into folders of its own with or without a
// sibling beside it: it looks for VXTIF62N.DLL in its own folder and only
// there, and works on with what it found.
#include <gtest/gtest.h>

#include <string>

#include "host/module_loader.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "loaded_library.h"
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

}  // namespace
