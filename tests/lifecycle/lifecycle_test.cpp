// DllMain through a platform whose every answer the test chooses.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake_platform.h"
#include "kernel_control.h"
#include "module/lifecycle.h"
#include "test_host.h"
#include "test_support.h"
#include "case_name.h"

namespace {

using fakeplatform::calls;
using fakeplatform::kSiblingHandle;
using fakeplatform::NameResult;
using fakeplatform::settings;

// Drives DllMain through process and thread attaches and detaches, and checks the attach count,
// the sibling's entries, the live blocks and the calls the fake platform noted. The fixture resets
// the fake and the kernel controls before each test, and offers two stub entries for the sibling
// to be found with. The parameterised suites derive from that fixture and vary one answer of the
// platform each: the load result, the names found, the module's file name or the slots left. The
// attach count outlives a test, so each successful process attach needs its own detach before the
// test ends.
int32_t VX_CALL stubInfo(InfoRequest *) { return RC_OK; }
int32_t VX_CALL stubLoad(LoadRequest *) { return RC_OK; }

// The fake ignores the handle in its file-name call, so the sibling's path comes from settings and
// not from this value.
void *const kInstance = reinterpret_cast<void *>(0x400000);

int32_t attach() { return DllMain(kInstance, DLL_REASON_PROCESS_ATTACH, nullptr); }
int32_t detach() { return DllMain(kInstance, DLL_REASON_PROCESS_DETACH, nullptr); }

// Each test must start and end with the module detached. SetUp stops a test that inherits an
// attach, and TearDown reports the test that left one behind.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come before the stubs are set, since it puts both sibling pointers back
        // to null.
        fakeplatform::reset();
        kctlReset();
        settings().siblingInfo = reinterpret_cast<void *>(&stubInfo);
        settings().siblingLoad = reinterpret_cast<void *>(&stubLoad);
        ASSERT_EQ(moduleAttachCount(), 0);
    }
    void TearDown() override {
        kctlFailAllocation(0);
        EXPECT_EQ(moduleAttachCount(), 0) << "the module was left attached";
        ledger.expectSame("after the test");
    }
    // Being a member, it is constructed before SetUp runs and is compared last, after the test has
    // done its detaches.
    vxtest::KernelLedger ledger;
};

TEST_F(Lifecycle, FirstAttachLoadsTheSiblingBesideTheModuleAndTheLastDetachFreesIt) {
    int32_t blocksBefore = kctlLiveBlocks();
    // A mode other than the fake's default of 0, so that putting back a plain 0 would not pass as
    // restoring the caller's mode.
    fakeplatform::setErrorMode(0x0004);
    ASSERT_EQ(attach(), 1);
    EXPECT_EQ(moduleAttachCount(), 1);
    ASSERT_EQ(calls().loadedPaths.size(), 1u);
    EXPECT_EQ(calls().loadedPaths[0], "C:\\apps\\img\\VXTIF62N.DLL");
    EXPECT_EQ(calls().errorModeDuringLoad[0], 0x8001u);
    EXPECT_EQ(fakeplatform::errorMode(), 0x0004u) << "error mode put back";
    EXPECT_EQ(siblingInfoEntry(), &stubInfo);
    EXPECT_EQ(siblingLoadEntry(), &stubLoad);

    // The attaching thread's block: one, of the size of the six words, 24
    // bytes in 32 bits (the ledger checks every request of every test).
    uint32_t size = 0, count = 0;
    kctlLastAllocBlock(&size, &count);
    EXPECT_EQ(size, sizeof(RedirectState));
    EXPECT_EQ(size, sizeof(void *) == 4 ? 24u : 36u);
    EXPECT_EQ(count, 1u);
    // One more live block than before the attach: loading the sibling and making the slots leave
    // no other kernel block behind.
    EXPECT_EQ(kctlLiveBlocks(), blocksBefore + 1);
    RedirectState *block = threadRedirectState();
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(threadRedirectState(), block) << "the same block on every use";

    ASSERT_EQ(detach(), 1);
    EXPECT_EQ(moduleAttachCount(), 0);
    ASSERT_EQ(calls().freedModules.size(), 1u);
    EXPECT_EQ(calls().freedModules[0], kSiblingHandle);
    // The entries must go back to null with the free, or a later call would jump into a library
    // that is no longer loaded.
    EXPECT_EQ(siblingInfoEntry(), nullptr);
    EXPECT_EQ(siblingLoadEntry(), nullptr);
    EXPECT_EQ(calls().tlsFrees, 2) << "the thread blocks' slot and the delegation's";
}

// The sibling is loaded when the count goes from 0 to 1 and freed when it returns to 0. The slots
// do not follow that rule: two are taken at each process attach, hence four after two attaches.
TEST_F(Lifecycle, SecondProcessAttachCountsUpWithoutLoadingAgain) {
    ASSERT_EQ(attach(), 1);
    ASSERT_EQ(attach(), 1);
    EXPECT_EQ(moduleAttachCount(), 2);
    EXPECT_EQ(calls().loadedPaths.size(), 1u);
    EXPECT_EQ(calls().tlsAllocs, 4)
        << "at every process attach the delegation's slot, then the thread blocks'";

    // This takes the count from 2 to 1, so the sibling must stay loaded with its entries still
    // usable.
    ASSERT_EQ(detach(), 1);
    EXPECT_EQ(calls().freedModules.size(), 0u);
    EXPECT_EQ(siblingInfoEntry(), &stubInfo);
    ASSERT_EQ(detach(), 1);
    EXPECT_EQ(calls().freedModules.size(), 1u);
    EXPECT_EQ(siblingInfoEntry(), nullptr);
    // Each attach made a block in a slot of its own; the first slot's block
    // went out of the module's reach when the second slot replaced it.
    krnFree(fakeplatform::valueOnThisThread(2));
}

struct LoadCase {
    const char *name;
    PlatformModule loadResult;
    bool loaded;
};

class LoadResult : public Lifecycle, public ::testing::WithParamInterface<LoadCase> {};

// The limit lies between 31 and 32: 31 counts as a failed load, 32 as a module. A failed load
// still attaches, and its detach must not hand the bad handle to the free call.
TEST_P(LoadResult, BelowThirtyTwoIsNoModule) {
    const LoadCase &c = GetParam();
    settings().loadResult = c.loadResult;
    fakeplatform::setErrorMode(0x0002);
    ASSERT_EQ(attach(), 1) << "the attach succeeds with or without a sibling";
    EXPECT_EQ(moduleAttachCount(), 1);
    EXPECT_EQ(fakeplatform::errorMode(), 0x0002u);
    EXPECT_EQ(siblingInfoEntry() != nullptr, c.loaded);
    EXPECT_EQ(siblingLoadEntry() != nullptr, c.loaded);
    // The fake would answer a look-up even for a handle of 0 or 31, because it only compares with
    // loadResult. The empty list therefore shows that the module itself stopped after the failed
    // load.
    EXPECT_EQ(calls().procNames.empty(), !c.loaded) << "no look-up in a failed load";
    ASSERT_EQ(detach(), 1);
    EXPECT_EQ(calls().freedModules.size(), c.loaded ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Results, LoadResult,
                         ::testing::ValuesIn(std::vector<LoadCase>{
                             {"null", 0, false},
                             {"one", 1, false},
                             {"thirtyOne", 31, false},
                             {"thirtyTwo", 32, true},
                             {"aModule", kSiblingHandle, true},
                         }),
                         vxtest::CaseName());

struct NamesCase {
    const char *name;
    bool hasInfo, hasLoad;
};

class SiblingNames : public Lifecycle, public ::testing::WithParamInterface<NamesCase> {};

// A null setting makes the fake's look-up return null for that name, as if the library did not
// export it.
TEST_P(SiblingNames, AMissingNameLeavesOnlyThatEntryNull) {
    const NamesCase &c = GetParam();
    if (!c.hasInfo)
        settings().siblingInfo = nullptr;
    if (!c.hasLoad)
        settings().siblingLoad = nullptr;
    ASSERT_EQ(attach(), 1);
    EXPECT_EQ(siblingInfoEntry(), c.hasInfo ? &stubInfo : nullptr);
    EXPECT_EQ(siblingLoadEntry(), c.hasLoad ? &stubLoad : nullptr);
    // Both names are asked for, in this order, even when the first is not found; one missing entry
    // does not end the search.
    EXPECT_EQ(calls().procNames, (std::vector<std::string>{"fltInfo", "fltLoad"}));
    ASSERT_EQ(detach(), 1);
    EXPECT_EQ(calls().freedModules.size(), 1u) << "a sibling without names is still freed";
}

INSTANTIATE_TEST_SUITE_P(Names, SiblingNames,
                         ::testing::ValuesIn(std::vector<NamesCase>{
                             {"both", true, true},
                             {"noInfo", false, true},
                             {"noLoad", true, false},
                             {"neither", false, false},
                         }),
                         vxtest::CaseName());

struct NameCase {
    const char *name;
    NameResult result;
    std::string moduleFileName;
    const char *siblingPath;  // null: no load is tried
};

// Each case either names the exact path to be loaded or has null, and then both entries must stay
// null. The attach succeeds in both situations, and the error mode must come out unchanged.
class ModuleName : public Lifecycle, public ::testing::WithParamInterface<NameCase> {};

// Without this module's own full name, or without room for the sibling's
// path, nothing is loaded: a bare name would come from the search path.
TEST_P(ModuleName, OnlyAWholeNameThatLeavesRoomLeadsToALoad) {
    const NameCase &c = GetParam();
    settings().nameResult = c.result;
    settings().moduleFileName = c.moduleFileName;
    fakeplatform::setErrorMode(0x0001);
    ASSERT_EQ(attach(), 1);
    EXPECT_EQ(moduleAttachCount(), 1);
    if (c.siblingPath == nullptr) {
        EXPECT_TRUE(calls().loadedPaths.empty());
        EXPECT_EQ(siblingInfoEntry(), nullptr);
        EXPECT_EQ(siblingLoadEntry(), nullptr);
    } else {
        ASSERT_EQ(calls().loadedPaths.size(), 1u);
        EXPECT_EQ(calls().loadedPaths[0], c.siblingPath);
    }
    EXPECT_EQ(fakeplatform::errorMode(), 0x0001u);
    ASSERT_EQ(detach(), 1);
}

// Three bytes of drive and backslash, 495 letters and a closing backslash make 499. The sibling's
// file name has 12 bytes, so its path here has 511, or 512 with the terminator.
const std::string kDir499 = "C:\\" + std::string(495, 'd') + "\\";  // 499 bytes

// The two long names have 3 + 508 = 511 and 3 + 509 = 512 bytes, one on each side of the limit. In
// the last case the module's own name is only 506 bytes and arrives whole, but its directory has
// 501, so the sibling's path would need 513 and is not tried.
INSTANTIATE_TEST_SUITE_P(
    Names, ModuleName,
    ::testing::ValuesIn(std::vector<NameCase>{
        {"nameFails", NameResult::Fails, "C:\\apps\\VXEPS62N.dll", nullptr},
        {"nameCutOff", NameResult::CutOff, "C:\\apps\\VXEPS62N.dll", nullptr},
        {"nameOf511Fits", NameResult::Whole, "C:\\" + std::string(508, 'n'), "C:\\VXTIF62N.DLL"},
        {"nameOf512IsCutOff", NameResult::Whole, "C:\\" + std::string(509, 'n'), nullptr},
        {"siblingWouldNotFit", NameResult::Whole, kDir499 + "d\\x.dll", nullptr},
    }),
    vxtest::CaseName());

// The one case of the table above whose path is computed.
TEST_F(Lifecycle, SiblingPathOfExactly511BytesIsLoaded) {
    // The module's own name is 504 bytes here, well inside the limit, so the test depends only on
    // the length of the sibling's path.
    settings().moduleFileName = kDir499 + "x.dll";
    ASSERT_EQ(attach(), 1);
    ASSERT_EQ(calls().loadedPaths.size(), 1u);
    EXPECT_EQ(calls().loadedPaths[0], kDir499 + "VXTIF62N.DLL");
    EXPECT_EQ(calls().loadedPaths[0].size(), 511u);
    ASSERT_EQ(detach(), 1);
}

struct SlotsCase {
    const char *name;
    int32_t slotsLeft;  // the delegation's slot comes first, the blocks' second
};

class NoSlotFree : public Lifecycle, public ::testing::WithParamInterface<SlotsCase> {};

// With 0 slots the first request fails and there is nothing to free. With 1 the delegation gets
// its slot, the blocks' request fails, and the first slot must be given back, so the number of
// frees equals slotsLeft. No allocation is made, as the block comes after both slots.
TEST_P(NoSlotFree, FailsTheAttachAndKeepsNothing) {
    settings().tlsSlotsLeft = GetParam().slotsLeft;
    EXPECT_EQ(attach(), 0);
    EXPECT_EQ(moduleAttachCount(), 0);
    EXPECT_TRUE(calls().loadedPaths.empty());
    EXPECT_EQ(kctlAllocationCount(), 0);
    EXPECT_EQ(calls().tlsFrees, GetParam().slotsLeft) << "every slot made is given back";
}

INSTANTIATE_TEST_SUITE_P(Slots, NoSlotFree,
                         ::testing::ValuesIn(std::vector<SlotsCase>{
                             {"none", 0},
                             {"onlyTheDelegations", 1},
                         }),
                         vxtest::CaseName());

// Counts its calls, so a test can tell a sibling that was never asked from one that was asked and
// declined.
int32_t VX_CALL countedInfo(InfoRequest *) {
    ++calls().siblingInfoCalls;
    return RC_OK;
}

// Only the slots and the block decide an attach: a copy that cannot have the
// lock its copies share attaches and loads its sibling, and refuses to lend
// the kernel's routines, so a preview is not recognised and the sibling is
// never called.
TEST_F(Lifecycle, NoSharedLockAttachesAndRefusesEveryDelegation) {
    // Makes the fake return 0 from platformOpenProcessLock. It has to be set before the attach.
    settings().lockUnavailable = true;
    settings().siblingInfo = reinterpret_cast<void *>(&countedInfo);
    EXPECT_EQ(attach(), 1);
    EXPECT_EQ(moduleAttachCount(), 1);
    EXPECT_EQ(calls().loadedPaths.size(), 1u);
    unsigned char file[64] = {0xC5, 0xD0, 0xD3, 0xC6};
    // The section ends at 30 + 34 = 64, exactly the size of the file, so it lies wholly inside it
    // and its bounds give no reason to turn the file down.
    file[20] = 30;  // a TIFF section at 30, 34 bytes long
    file[24] = 34;
    const std::string name = vxtest::memFileOfTest("nolock") + ".eps";
    kctlMemFileSet(name.c_str(), file, sizeof file);
    ImageInfo info = {};
    EXPECT_EQ(vxtest::describeFile(name, &info), RC_NOT_RECOGNIZED);
    kctlMemFileRemove(name.c_str());
    // The result code alone could also come from a sibling that declined; the zero count shows
    // that it was not reached.
    EXPECT_EQ(calls().siblingInfoCalls, 0);
    EXPECT_EQ(detach(), 1);
}

// The armed failure hits the thread's block, which is made after the slots but before the sibling
// is loaded. The attach returns 0 and leaves the count at 0, so no detach follows.
TEST_F(Lifecycle, NoBlockAtProcessAttachFailsItWithoutLoadingOrCounting) {
    kctlFailAllocation(1);
    EXPECT_EQ(attach(), 0);
    EXPECT_EQ(moduleAttachCount(), 0);
    EXPECT_TRUE(calls().loadedPaths.empty());
}

// Windows defines the reasons 0 to 3, so 4 is the first value beyond them and 0xFFFFFFFF the
// largest that fits. Both must report success without a kernel call or a change of the count.
TEST_F(Lifecycle, UnknownReasonChangesNothing) {
    ASSERT_EQ(attach(), 1);
    int64_t before = kctlCallCount();
    EXPECT_EQ(DllMain(kInstance, 4, nullptr), 1);
    EXPECT_EQ(DllMain(kInstance, 0xFFFFFFFFu, nullptr), 1);
    EXPECT_EQ(kctlCallCount(), before);
    EXPECT_EQ(moduleAttachCount(), 1);
    ASSERT_EQ(detach(), 1);
}

// Threads: each gets its own block at its attach and gives it back at its
// detach; a thread without one gets one on first use.
TEST_F(Lifecycle, ThreadBlocksBelongToTheirThreads) {
    ASSERT_EQ(attach(), 1);
    RedirectState *mainBlock = threadRedirectState();
    // Taken once the main thread has its block, so the counts in the other thread differ only by
    // that thread's own.
    int32_t blocksWithMain = kctlLiveBlocks();

    std::thread([&] {
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_ATTACH, nullptr), 1);
        EXPECT_EQ(kctlLiveBlocks(), blocksWithMain + 1);
        RedirectState *own = threadRedirectState();
        EXPECT_NE(own, nullptr);
        EXPECT_NE(own, mainBlock);
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_DETACH, nullptr), 1);
        // Checked inside the thread, straight after its detach, so the block is seen to go because
        // of that call and not because the thread ended.
        EXPECT_EQ(kctlLiveBlocks(), blocksWithMain);
    }).join();
    // The other thread's detach must free that thread's block only; the main thread still gets the
    // one it had.
    EXPECT_EQ(threadRedirectState(), mainBlock);
    ASSERT_EQ(detach(), 1);
}

TEST_F(Lifecycle, ThreadDetachWithoutABlockFreesNothing) {
    ASSERT_EQ(attach(), 1);
    int32_t nullFrees = kctlNullFrees();
    // Inside this test the name hides the calls() function of the fake. The figure is taken after
    // the attach, whose own kernel calls must not count.
    int64_t calls = kctlCallCount();
    std::thread([&] {
        // Running before the attach: no block, and none made by the detach.
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_DETACH, nullptr), 1);
    }).join();
    EXPECT_EQ(kctlNullFrees(), nullFrees);
    EXPECT_EQ(kctlCallCount(), calls) << "no kernel call at all";
    ASSERT_EQ(detach(), 1);
}

TEST_F(Lifecycle, ThreadWhoseBlockFailedGetsOneOnFirstUse) {
    ASSERT_EQ(attach(), 1);
    int32_t blocks = kctlLiveBlocks();
    std::thread([&] {
        // Armed inside the thread, after the process attach has made its block, so that the
        // failure falls on this thread's block.
        kctlFailAllocation(1);
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_ATTACH, nullptr), 0);
        EXPECT_EQ(kctlLiveBlocks(), blocks);
        // A failed thread attach leaves the slot without a block but usable, so the first use
        // makes one of the same size.
        RedirectState *made = threadRedirectState();
        // A failed ASSERT returns only from the lambda, so the process detach after the join still
        // runs and the next test starts detached.
        ASSERT_NE(made, nullptr);
        uint32_t size = 0, count = 0;
        kctlLastAllocBlock(&size, &count);
        EXPECT_EQ(size, sizeof(RedirectState));
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(threadRedirectState(), made);
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_DETACH, nullptr), 1);
        EXPECT_EQ(kctlLiveBlocks(), blocks);
    }).join();
    ASSERT_EQ(detach(), 1);
}

TEST_F(Lifecycle, ThreadWithoutABlockThatCannotBeMadeGetsNone) {
    ASSERT_EQ(attach(), 1);
    std::thread([&] {
        kctlFailAllocation(1);
        // The failed allocation gives null and uses up the armed failure. Nothing is remembered
        // about it, which is why the next use can succeed.
        EXPECT_EQ(threadRedirectState(), nullptr);
        // The next use tries again.
        EXPECT_NE(threadRedirectState(), nullptr);
        // Gives back the block made by the second use; without it the block would outlive its
        // thread and remain live after the test.
        EXPECT_EQ(DllMain(kInstance, DLL_REASON_THREAD_DETACH, nullptr), 1);
    }).join();
    ASSERT_EQ(detach(), 1);
}

// Before an attach there is no slot to keep a block in, so the answer is null and no memory is
// asked for. A block made here could not be found again to be freed.
TEST_F(Lifecycle, NoBlockBeforeTheModuleIsAttached) {
    EXPECT_EQ(threadRedirectState(), nullptr);
    EXPECT_EQ(kctlAllocationCount(), 0);
}

}  // namespace
