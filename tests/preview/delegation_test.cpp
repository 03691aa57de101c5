// fltInfo and fltLoad on files with the EPS binary header, with a sibling
// filter of the test's own that works through the kernel like the real one
// and notes what it saw.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "kernel_control.h"
#include "module/lifecycle.h"
#include "test_support.h"
#include "case_name.h"

namespace {

const uint32_t kOffset = 100;
const uint32_t kLength = 500;

void putLe32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Binary header (with `marker` or without), padding up to the section,
// a 500-byte section that starts "TIFF" and ends "DONE", then "AFTER".
std::string previewFile(uint32_t offset = kOffset, uint32_t length = kLength, bool marker = true) {
    std::string bytes(kOffset, '\0');
    if (marker)
        bytes.replace(0, 4, "\xC5\xD0\xD3\xC6", 4);
    putLe32(bytes, 4, 30);  // a PostScript section the module never reads
    putLe32(bytes, 8, 70);
    bytes.replace(30, 12, "%!PS-Adobe-3");
    putLe32(bytes, 20, offset);
    putLe32(bytes, 24, length);
    std::string section = "TIFF" + std::string(kLength - 8, 's') + "DONE";
    return bytes + section + "AFTER";
}

// What the test's sibling does and what it saw.
struct Sibling {
    int32_t answer = RC_OK;
    int32_t opens = 2;         // files it opens (and closes) per call
    bool closesAtEnd = false;  // every open stays open until the last one
    int calls = 0;
    const void *request = nullptr;
    bool routinesWereOwn = true;
    std::vector<int32_t> handles;
    std::vector<std::string> starts;  // first 4 bytes after each open
    int32_t endPosition = 0;          // seek to 0 from the end
    std::string lastEight;            // after a seek to -8 from the end
};
Sibling sibling;

void workOnTheFile(const char *name) {
    sibling.calls++;
    sibling.routinesWereOwn = kctlRoutinesAreOwn() != 0;
    for (int32_t i = 0; i < sibling.opens; ++i) {
        int32_t h = krnOpen(name, KRN_OPEN_READ, KRN_MODE_READ);
        sibling.handles.push_back(h);
        char start[4] = {};
        krnRead(h, start, 4);
        sibling.starts.emplace_back(start, 4);
        sibling.endPosition = krnSeek(h, 0, KRN_SEEK_END);
        krnSeek(h, -8, KRN_SEEK_END);
        char last[8] = {};
        krnRead(h, last, 8);
        sibling.lastEight.assign(last, 8);
        if (!sibling.closesAtEnd) {
            EXPECT_EQ(krnClose(h), 0);
        }
    }
    if (sibling.closesAtEnd) {
        for (int32_t h : sibling.handles) {
            EXPECT_EQ(krnClose(h), 0);
        }
    }
}

int32_t VX_CALL siblingInfo(InfoRequest *request) {
    sibling.request = request;
    workOnTheFile("the sibling's own idea of a name");
    request->info->format = 77;
    request->info->width = 33;
    request->info->height = 44;
    return sibling.answer;
}

int32_t VX_CALL siblingLoad(LoadRequest *request) {
    sibling.request = request;
    workOnTheFile(request->fileName);
    return sibling.answer;
}

int32_t VX_CALL describeAs63(const char *, ImageInfo *info) {
    info->format = FORMAT_EPS_TIFF_PREVIEW;
    return 1;
}

class Delegation : public ::testing::Test {
protected:
    void SetUp() override {
        fakeplatform::reset();
        kctlReset();
        sibling = Sibling();
        fakeplatform::settings().siblingInfo = reinterpret_cast<void *>(&siblingInfo);
        fakeplatform::settings().siblingLoad = reinterpret_cast<void *>(&siblingLoad);
    }
    void attach() { ASSERT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_ATTACH, nullptr), 1); }
    void TearDown() override {
        kctlFailAllocation(0);
        if (moduleAttachCount() > 0) {
            EXPECT_EQ(DllMain(nullptr, DLL_REASON_PROCESS_DETACH, nullptr), 1);
        }
        kctlMemFileRemove("mem:preview.eps");
        EXPECT_EQ(kctlRoutinesAreOwn(), 1);
        ledger.expectSame();
    }

    // fltInfo on a handle of the test's, as the host would call it.
    // blocksMade: the thread's own block, when this call is its first use.
    int32_t identify(const std::string &bytes, ImageInfo *info, int32_t *hostHandle = nullptr,
                     int32_t blocksMade = 0) {
        int32_t blocksBefore = kctlLiveBlocks(), handlesBefore = kctlOpenHandles();
        kctlMemFileSet("mem:preview.eps", bytes.data(), static_cast<uint32_t>(bytes.size()));
        int32_t handle = krnOpen("mem:preview.eps", KRN_OPEN_READ, KRN_MODE_READ);
        EXPECT_GE(handle, 0);
        request = InfoRequest{0xABCD, handle, info};
        int32_t rc = fltInfo(&request);
        EXPECT_EQ(kctlRoutinesAreOwn(), 1) << "routines back when fltInfo returns";
        EXPECT_EQ(kctlIsOpen(handle), 1) << "the host's handle is never closed";
        EXPECT_EQ(request.hostReserved, 0xABCDu);
        if (hostHandle)
            *hostHandle = handle;
        krnClose(handle);
        EXPECT_EQ(kctlLiveBlocks(), blocksBefore + blocksMade) << "after fltInfo";
        EXPECT_EQ(kctlOpenHandles(), handlesBefore) << "after fltInfo";
        return rc;
    }

    int32_t load(const std::string &bytes, const char *name = "mem:preview.eps") {
        kctlMemFileSet("mem:preview.eps", bytes.data(), static_cast<uint32_t>(bytes.size()));
        loadRequest = LoadRequest{};
        loadRequest.fileName = name;
        loadRequest.getInfo = describeAs63;
        loadRequest.readBufferSize = 4096;
        vxtest::KernelLedger inner;
        int32_t rc = fltLoad(&loadRequest);
        EXPECT_EQ(kctlRoutinesAreOwn(), 1) << "routines back when fltLoad returns";
        inner.expectSame("after fltLoad");
        return rc;
    }

    vxtest::KernelLedger ledger;
    InfoRequest request{};
    LoadRequest loadRequest{};
};

struct AnswerCase {
    const char *name;
    int32_t siblingAnswer;
    int32_t infoResult;
};

class IdentifyAnswers : public Delegation, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(IdentifyAnswers, OnlyASiblingsOneIsRecognised) {
    attach();
    sibling.answer = GetParam().siblingAnswer;
    ImageInfo info = {};
    int32_t hostHandle = -1;
    EXPECT_EQ(identify(previewFile(), &info, &hostHandle), GetParam().infoResult);
    EXPECT_EQ(sibling.calls, 1);
    EXPECT_EQ(sibling.request, &request) << "the host's own request";
    EXPECT_FALSE(sibling.routinesWereOwn) << "exchanged during the call";
    // Each open lends the host's handle at the section's start, and the
    // section's end is the end of the file.
    EXPECT_EQ(sibling.handles, (std::vector<int32_t>{hostHandle, hostHandle}));
    EXPECT_EQ(sibling.starts, (std::vector<std::string>{"TIFF", "TIFF"}));
    EXPECT_EQ(sibling.endPosition, 500);
    EXPECT_EQ(sibling.lastEight, "ssssDONE");
    if (GetParam().infoResult == RC_OK) {
        EXPECT_EQ(info.format, FORMAT_EPS_TIFF_PREVIEW) << "63 over the sibling's own";
        EXPECT_EQ(info.width, 33);
        EXPECT_EQ(info.height, 44);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, IdentifyAnswers,
                         ::testing::ValuesIn(std::vector<AnswerCase>{
                             {"one", 1, RC_OK},
                             {"zero", 0, RC_NOT_RECOGNIZED},
                             {"two", 2, RC_NOT_RECOGNIZED},
                             {"negative", -9, RC_NOT_RECOGNIZED},
                         }),
                         vxtest::CaseName());

TEST_F(Delegation, IdentifyWithoutATiffSectionAsksNoSibling) {
    attach();
    ImageInfo info = {};
    EXPECT_EQ(identify(previewFile(0, kLength), &info), RC_NOT_RECOGNIZED);
    EXPECT_EQ(sibling.calls, 0);
}

struct NoSiblingCase {
    const char *name;
    bool loaded;  // a sibling module at all
    bool hasInfo;
};

class IdentifyWithoutSiblingInfo : public Delegation,
                                   public ::testing::WithParamInterface<NoSiblingCase> {};

TEST_P(IdentifyWithoutSiblingInfo, IsNotRecognised) {
    if (!GetParam().loaded)
        fakeplatform::settings().loadResult = 0;
    if (!GetParam().hasInfo)
        fakeplatform::settings().siblingInfo = nullptr;
    attach();
    ImageInfo info = {};
    EXPECT_EQ(identify(previewFile(), &info), RC_NOT_RECOGNIZED);
    EXPECT_EQ(sibling.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentifyWithoutSiblingInfo,
                         ::testing::ValuesIn(std::vector<NoSiblingCase>{
                             {"noSiblingModule", false, false},
                             {"siblingWithoutInfo", true, false},
                         }),
                         vxtest::CaseName());

class LoadAnswers : public Delegation, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LoadAnswers, SiblingsResultComesBackAsItIs) {
    attach();
    sibling.answer = GetParam();
    int32_t handlesBefore = kctlOpenHandles();
    EXPECT_EQ(load(previewFile()), GetParam());
    EXPECT_EQ(sibling.calls, 1);
    EXPECT_EQ(sibling.request, &loadRequest);
    EXPECT_FALSE(sibling.routinesWereOwn);
    ASSERT_EQ(sibling.handles.size(), 2u);
    EXPECT_EQ(sibling.handles[0], sibling.handles[1]) << "one real handle, lent twice";
    EXPECT_EQ(sibling.starts, (std::vector<std::string>{"TIFF", "TIFF"}));
    EXPECT_EQ(sibling.endPosition, 500);
    EXPECT_EQ(sibling.lastEight, "ssssDONE");
    EXPECT_EQ(kctlIsOpen(sibling.handles[0]), 0) << "closed by the module";
    EXPECT_EQ(kctlOpenHandles(), handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(Answers, LoadAnswers, ::testing::Values(RC_OK, 0, -3, RC_BAD_FORMAT, 7));

// A sibling that opens the file again before it closed it gets the same
// real handle again, moved back to the section's first byte, on both paths.
struct PathCase {
    const char *name;
    bool loading;
};

class SecondOpen : public Delegation, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SecondOpen, IsTheSameHandleAtTheSectionsStart) {
    const bool loading = GetParam().loading;
    attach();
    sibling.closesAtEnd = true;
    int32_t hostHandle = -1;
    if (loading) {
        EXPECT_EQ(load(previewFile()), RC_OK);
    } else {
        ImageInfo info = {};
        EXPECT_EQ(identify(previewFile(), &info, &hostHandle), RC_OK);
    }
    ASSERT_EQ(sibling.handles.size(), 2u);
    EXPECT_EQ(sibling.handles[0], sibling.handles[1]) << "the same real handle";
    if (!loading) {
        EXPECT_EQ(sibling.handles[0], hostHandle);
    }
    EXPECT_EQ(sibling.starts, (std::vector<std::string>{"TIFF", "TIFF"}));
    EXPECT_EQ(sibling.endPosition, 500);
}

INSTANTIATE_TEST_SUITE_P(Paths, SecondOpen,
                         ::testing::ValuesIn(std::vector<PathCase>{{"identify", false},
                                                                   {"load", true}}),
                         vxtest::CaseName());

TEST_F(Delegation, LoadOfAFileWithoutTheMarkerStillAsksTheSibling) {
    attach();
    EXPECT_EQ(load(previewFile(kOffset, kLength, false)), RC_OK);
    EXPECT_EQ(sibling.calls, 1);
    EXPECT_EQ(sibling.starts.front(), "TIFF");
    EXPECT_EQ(sibling.endPosition, 500);
}

TEST_F(Delegation, LoadWithPositionZeroLendsTheWholeFileFromItsStart) {
    attach();
    EXPECT_EQ(load(previewFile(0, kLength)), RC_OK);
    EXPECT_EQ(sibling.calls, 1);
    EXPECT_EQ(sibling.starts.front(), "\xC5\xD0\xD3\xC6");
    EXPECT_EQ(sibling.endPosition, 500);
}

TEST_F(Delegation, LoadOfAFileShorterThanTheHeaderIsAShortRead) {
    attach();
    EXPECT_EQ(load(previewFile().substr(0, 29)), RC_SHORT_READ);
    EXPECT_EQ(sibling.calls, 0);
}

TEST_F(Delegation, LoadOfAFileThatWillNotOpen) {
    attach();
    EXPECT_EQ(load(previewFile(), "mem:no such file"), RC_OPEN_FAILED);
    EXPECT_EQ(sibling.calls, 0);
}

TEST_F(Delegation, LoadWithoutASiblingLoadTouchesNothing) {
    fakeplatform::settings().siblingLoad = nullptr;
    attach();
    kctlMemFileSet("mem:preview.eps", previewFile().data(), 630);
    int64_t kernelCalls = kctlCallCount();
    EXPECT_EQ(load(previewFile()), RC_BAD_FORMAT);
    EXPECT_EQ(kctlCallCount(), kernelCalls + 0) << "nothing opened, nothing exchanged";
    EXPECT_EQ(sibling.calls, 0);
}

// A thread that was running before the attach has no block; it gets one on
// first use, and when that cannot be made the answer is out of memory.
TEST_F(Delegation, ThreadWithoutABlockIsServedOrToldOutOfMemory) {
    attach();
    std::thread([&] {
        ImageInfo info = {};
        // The statement buffer is the first allocation, the block the second.
        kctlFailAllocation(2);
        EXPECT_EQ(identify(previewFile(), &info), RC_OUT_OF_MEMORY);
        kctlFailAllocation(1);
        EXPECT_EQ(load(previewFile()), RC_OUT_OF_MEMORY);
        EXPECT_EQ(sibling.calls, 0);

        EXPECT_EQ(identify(previewFile(), &info, nullptr, 1), RC_OK);
        EXPECT_EQ(load(previewFile()), RC_OK);
        EXPECT_EQ(sibling.calls, 2);
        EXPECT_EQ(DllMain(nullptr, DLL_REASON_THREAD_DETACH, nullptr), 1);
    }).join();
}

}  // namespace
