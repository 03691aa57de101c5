// The module's sibling found through the real platform: beside the program
// that holds the module's code is the stand-in TIFF filter.
#include <gtest/gtest.h>

#include <string>

#include "kernel_control.h"
#include "module/lifecycle.h"
#include "module/platform.h"
#include "module_under_test.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

void *ownInstance() {
#ifdef _WIN32
    return GetModuleHandleA(nullptr);
#else
    return nullptr;
#endif
}

void *entryOf(const std::string &path, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(path.c_str()), name));
#else
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void *entry = dlsym(library, name);
    dlclose(library);
    return entry;
#endif
}

TEST(SiblingLoading, TheStandInBesideTheModuleIsLoadedUntilTheLastDetach) {
    const std::string sibling = frametest::buildPath("VXTIF62N.DLL");
    vxtest::KernelLedger ledger;
    ASSERT_FALSE(frametest::isLoaded(sibling));
    uint32_t before = platformSetErrorMode(0x0004);

    ASSERT_EQ(DllMain(ownInstance(), DLL_REASON_PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(platformSetErrorMode(before), 0x0004u) << "the error mode put back";
    EXPECT_TRUE(frametest::isLoaded(sibling));
    EXPECT_NE(siblingInfoEntry(), nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(siblingInfoEntry()), entryOf(sibling, "fltInfo"));
    EXPECT_EQ(reinterpret_cast<void *>(siblingLoadEntry()), entryOf(sibling, "fltLoad"));

    ASSERT_EQ(DllMain(ownInstance(), DLL_REASON_PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(siblingInfoEntry(), nullptr);
    EXPECT_EQ(siblingLoadEntry(), nullptr);
    EXPECT_FALSE(frametest::isLoaded(sibling)) << "freed by the last detach";
    ledger.expectSame();
}

}  // namespace
