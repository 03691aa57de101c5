// The redirect routines on a real file of the stand-in kernel, with the
// TIFF section at 100 and 500 bytes long.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "kernel_control.h"
#include "module/lifecycle.h"
#include "preview/delegation.h"
#include "preview/redirect.h"
#include "test_support.h"
#include "case_name.h"

namespace {

const uint32_t kOffset = 100;
const uint32_t kLength = 500;

// 1000 bytes: byte i is i % 251, so a position can be read back from a byte.
std::string numberedBytes() {
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

int32_t realPosition(int32_t handle) { return krnSeek(handle, 0, KRN_SEEK_CUR); }

class Redirect : public ::testing::Test {
protected:
    void SetUp() override {
        fakeplatform::reset();
        ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1);
        kctlMemFileSet("mem:redirect.bin", numberedBytes().data(), 1000);
        handle = krnOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(handle, 0);
        state = threadRedirectState();
        ASSERT_NE(state, nullptr);
        // As between the two exchanges of a delegation on this thread: the
        // slots hold the kernel's routines.
        state->fileHandle = handle;
        state->sectionOffset = kOffset;
        state->sectionLength = kLength;
        state->openSlot = krnOpen;
        state->seekSlot = krnSeek;
        state->closeSlot = krnClose;
        delegation = Delegation{state, nullptr, false};
        ASSERT_TRUE(beginDelegation(&delegation));
        delegation.lending = true;
    }
    void TearDown() override {
        if (runningDelegation() != nullptr)
            endDelegation(&delegation);
        krnClose(handle);
        kctlMemFileRemove("mem:redirect.bin");
        EXPECT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_DETACH, nullptr), 1);
        ledger.expectSame();
    }
    vxtest::KernelLedger ledger;
    int32_t handle = -1;
    RedirectState *state = nullptr;
    Delegation delegation{};
};

struct SeekStep {
    int32_t offset, origin;
    int32_t sectionPosition;  // what embeddedSeek answers
    int32_t realPosition;     // where the real file then stands
};

// One run of seeks, each from where the one before left the file.
TEST_F(Redirect, SeeksLandInTheSectionsFrame) {
    const std::vector<SeekStep> steps = {
        {0, KRN_SEEK_SET, 0, 100},    {10, KRN_SEEK_CUR, 10, 110},   {0, KRN_SEEK_END, 500, 600},
        {-8, KRN_SEEK_END, 492, 592}, {450, KRN_SEEK_SET, 450, 550}, {-20, KRN_SEEK_CUR, 430, 530},
        {-500, KRN_SEEK_END, 0, 100}, {8, KRN_SEEK_END, 508, 608},
    };
    for (const SeekStep &s : steps) {
        SCOPED_TRACE(::testing::Message() << "seek " << s.offset << " from " << s.origin);
        EXPECT_EQ(embeddedSeek(handle, s.offset, s.origin), s.sectionPosition);
        EXPECT_EQ(realPosition(handle), s.realPosition);
    }
}

TEST_F(Redirect, OpenLendsTheRealHandleAtTheSectionsStartEveryTime) {
    EXPECT_EQ(embeddedOpen("anything.tif", 0x1234, 0x80), handle);
    EXPECT_EQ(realPosition(handle), 100);
    uint8_t byte = 0;
    ASSERT_EQ(krnRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 100);
    embeddedSeek(handle, 300, KRN_SEEK_SET);
    EXPECT_EQ(embeddedOpen(nullptr, 0, 0), handle);
    EXPECT_EQ(realPosition(handle), 100);
}

TEST_F(Redirect, CloseLeavesTheRealHandleOpen) {
    EXPECT_EQ(embeddedClose(handle), 0);
    EXPECT_EQ(kctlIsOpen(handle), 1);
    EXPECT_EQ(embeddedSeek(handle, 4, KRN_SEEK_SET), 4);
}

TEST_F(Redirect, ReadsRunOnPastTheSectionsEnd) {
    EXPECT_EQ(embeddedSeek(handle, -2, KRN_SEEK_END), 498);
    uint8_t bytes[4] = {};
    ASSERT_EQ(krnRead(handle, bytes, 4), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], (598 + i) % 251);
}

// A seek routine that notes what it was asked and answers as told.
struct SeekCall {
    int32_t handle, offset, origin;
};
std::vector<SeekCall> seekCalls;
int32_t seekAnswer;
int32_t VX_CALL notingSeek(int32_t handle, int32_t offset, int32_t origin) {
    seekCalls.push_back({handle, offset, origin});
    return seekAnswer;
}

struct ForwardCase {
    const char *name;
    uint32_t sectionOffset, sectionLength;
    int32_t offset, origin;
    SeekCall forwarded;  // handle field: 1 = the state's handle
    int32_t answer;      // the real seek's result
    int32_t expected;
};

class SeekForwarding : public Redirect, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(SeekForwarding, RealSeekIsAskedAndAnswered) {
    const ForwardCase &c = GetParam();
    state->sectionOffset = c.sectionOffset;
    state->sectionLength = c.sectionLength;
    state->seekSlot = notingSeek;
    seekCalls.clear();
    seekAnswer = c.answer;
    EXPECT_EQ(embeddedSeek(handle, c.offset, c.origin), c.expected);
    ASSERT_EQ(seekCalls.size(), 1u);
    EXPECT_EQ(seekCalls[0].handle, handle);
    EXPECT_EQ(seekCalls[0].offset, c.forwarded.offset);
    EXPECT_EQ(seekCalls[0].origin, c.forwarded.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekForwarding,
    ::testing::ValuesIn(std::vector<ForwardCase>{
        {"fromStart", 100, 500, 7, 0, {1, 107, 0}, 107, 7},
        {"fromEnd", 100, 500, -8, 2, {1, 592, 0}, 592, 492},
        {"fromCurrent", 100, 500, -3, 1, {1, -3, 1}, 150, 50},
        {"unknownOriginAsCurrent", 100, 500, 5, 7, {1, 5, 7}, 105, 5},
        // A failed seek's code comes back as it is, from every origin.
        {"failedFromStart", 100, 500, 7, 0, {1, 107, 0}, -1, -1},
        {"failedFromEnd", 100, 500, 0, 2, {1, 600, 0}, -22, -22},
        {"failedFromCurrent", 100, 500, -200, 1, {1, -200, 1}, -1, -1},
        // Sums and differences wrap in 32 bits.
        {"wrapsFromStart", 0xFFFFFFF0u, 0x40, 0x20, 0, {1, 0x10, 0}, 0x10, 0x20},
        {"wrapsFromEnd", 0xFFFFFFF0u, 0x40, -0x10, 2, {1, 0x20, 0}, 0x20, 0x30},
    }),
    vxtest::CaseName());

TEST_F(Redirect, OpenDoesNotLookAtTheSeeksResult) {
    state->seekSlot = notingSeek;
    seekCalls.clear();
    seekAnswer = -1;
    EXPECT_EQ(embeddedOpen("x", 0, 0), handle);
    ASSERT_EQ(seekCalls.size(), 1u);
    EXPECT_EQ(seekCalls[0].offset, 100);
    EXPECT_EQ(seekCalls[0].origin, 0);
}

// The routines frame the lent file only; other handles and, on a load,
// other names reach the kernel's routines unchanged.
TEST_F(Redirect, OtherFilesPassThrough) {
    const int32_t other = krnOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(other, 0);
    EXPECT_EQ(embeddedSeek(other, 7, KRN_SEEK_SET), 7);
    EXPECT_EQ(realPosition(other), 7);
    EXPECT_EQ(embeddedSeek(other, 0, KRN_SEEK_END), 1000);
    EXPECT_EQ(realPosition(handle), 0) << "the lent file did not move";
    EXPECT_EQ(embeddedClose(other), 0);
    EXPECT_EQ(kctlIsOpen(other), 0) << "closed by the kernel's routine";

    endDelegation(&delegation);
    delegation = Delegation{state, "mem:redirect.bin", false};
    ASSERT_TRUE(beginDelegation(&delegation));
    delegation.lending = true;
    EXPECT_EQ(embeddedOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ), handle);
    EXPECT_EQ(embeddedClose(handle), 0);
    const std::string sameName = "mem:redirect.bin";
    EXPECT_EQ(embeddedOpen(sameName.c_str(), KRN_OPEN_READ, KRN_MODE_READ), handle)
        << "the name is compared as text";
    const int32_t own = embeddedOpen("mem:redirect.bin ", KRN_OPEN_READ, KRN_MODE_READ);
    EXPECT_LT(own, 0) << "another name is the kernel's to open (and this one does not exist)";
    kctlMemFileSet("mem:host-own.bin", "abc", 3);
    const int32_t hostOwn = embeddedOpen("mem:host-own.bin", KRN_OPEN_READ, KRN_MODE_READ);
    ASSERT_GE(hostOwn, 0);
    EXPECT_NE(hostOwn, handle);
    EXPECT_EQ(embeddedSeek(hostOwn, 0, KRN_SEEK_END), 3);
    EXPECT_EQ(embeddedClose(hostOwn), 0);
    EXPECT_EQ(kctlIsOpen(hostOwn), 0);
    kctlMemFileRemove("mem:host-own.bin");
}

// Every open of the name being loaded is lent, whoever makes it and however
// often: a second open without a close gets the same real handle, moved back
// to the section's first byte, and its close leaves the handle open.
TEST_F(Redirect, EveryOpenOfTheLentNameIsLentAtTheSectionsStart) {
    endDelegation(&delegation);
    delegation = Delegation{state, "mem:redirect.bin", false};
    ASSERT_TRUE(beginDelegation(&delegation));
    delegation.lending = true;
    ASSERT_EQ(embeddedOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ), handle);
    EXPECT_EQ(embeddedSeek(handle, 40, KRN_SEEK_SET), 40);
    EXPECT_EQ(embeddedOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ), handle)
        << "the second open, the first not closed";
    EXPECT_EQ(realPosition(handle), 100) << "back at the section's start";
    uint8_t byte = 0xEE;
    ASSERT_EQ(krnRead(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 100) << "the section's first byte, not the file's";
    EXPECT_EQ(embeddedClose(handle), 0);
    EXPECT_EQ(kctlIsOpen(handle), 1);
    EXPECT_EQ(embeddedClose(handle), 0);
    EXPECT_EQ(kctlIsOpen(handle), 1) << "its owner closes it";
}

// Without a lending delegation of the thread's own (none at all, one whose
// exchange did not take, another thread's), every call goes on unchanged to
// the kernel's own routines, never to what the block's slots hold.
TEST_F(Redirect, ThreadNotLendingPassesEveryCallOnToTheKernel) {
    state->seekSlot = notingSeek;
    seekCalls.clear();
    auto passesOn = [&](const char *how) {
        SCOPED_TRACE(how);
        const int32_t own = embeddedOpen("mem:redirect.bin", KRN_OPEN_READ, KRN_MODE_READ);
        ASSERT_GE(own, 0);
        EXPECT_NE(own, handle);
        EXPECT_EQ(embeddedSeek(own, 7, KRN_SEEK_SET), 7);
        EXPECT_EQ(embeddedSeek(handle, 5, KRN_SEEK_SET), 5)
            << "no frame without a lending delegation";
        EXPECT_EQ(realPosition(handle), 5);
        EXPECT_EQ(embeddedClose(own), 0);
        EXPECT_EQ(kctlIsOpen(own), 0);
        EXPECT_EQ(embeddedClose(handle + 1000), -1) << "the kernel's own answer";
        EXPECT_EQ(kctlIsOpen(handle), 1);
    };
    endDelegation(&delegation);
    passesOn("no delegation");

    state->openSlot = embeddedOpen;
    state->seekSlot = embeddedSeek;
    state->closeSlot = embeddedClose;
    ASSERT_TRUE(beginDelegation(&delegation));
    passesOn("a delegation whose exchange did not take");

    delegation.lending = true;
    std::thread([&] {
        EXPECT_EQ(runningDelegation(), nullptr) << "a delegation is its thread's alone";
        passesOn("another thread");
    }).join();
    EXPECT_TRUE(seekCalls.empty());
}

TEST_F(Redirect, DelegationsDoNotNest) {
    Delegation inner = {state, nullptr, false};
    EXPECT_FALSE(beginDelegation(&inner));
    EXPECT_EQ(runningDelegation(), &delegation);
    EXPECT_EQ(threadRedirectState(), state) << "the block stays the thread's block";
}

}  // namespace
