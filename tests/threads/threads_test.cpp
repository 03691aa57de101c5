// Many threads identifying and loading at once through the built module,
// some of them started before it was loaded: each thread's delegations run
// on its own block and its own exchanged routines, every result is the one
// a single thread gets, and no block is left once the threads have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "kernel_control.h"
#include "load_request.h"
#include "module/kernel.h"
#include "module_run.h"
#include "netpbm.h"
#include "sink_rows.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using vxtest::Picture;

struct Sample {
    std::string path;
    int32_t format;
    std::string reference;  // PPM of the TIFF section's picture; "" for text
};

// Rows of the PostScript sample, top row first.
const std::vector<std::vector<uint8_t>> kPlainRows = {
    {0x00, 0x10, 0x20, 0x30, 0xFF},
    {0x0A, 0x0B, 0x0C, 0x0D, 0x0E},
    {0xF0, 0xE0, 0xD0, 0xC0, 0xB0},
};

std::string plainEps() {
    return "%!PS-Adobe-3.0 EPSF-3.0\r\n"
           "%%BoundingBox: 0 0 5 3\r\n"
           "/picstr 5 string def\r\n"
           "5 3 8 [5 0 0 -3 0 3] {currentfile picstr readhexstring pop} image\r\n"
           "00102030FF\r\n0A0B0C0D0E\r\nF0E0D0C0B0\r\n"
           "showpage\r\n";
}

// Threads of the platform's own that attached to the module while it was
// loaded and are still running: each holds a block that only its own thread
// detach frees.
class ForeignThreads {
public:
#ifdef _WIN32
    ForeignThreads() : watch_(LoadLibraryA(vxtest::buildPath("thread_watch.dll").c_str())) {}
    ~ForeignThreads() { FreeLibrary(watch_); }
    bool ready() const { return watch_ != nullptr; }
    int stillAttached() const {
        typedef int (*CountFn)();
        CountFn count = reinterpret_cast<CountFn>(
            reinterpret_cast<void *>(GetProcAddress(watch_, "threadsStillAttached")));
        return count ? count() : -1;
    }

private:
    HMODULE watch_;
#else
    // No thread notifications here: a block is made on a thread's first use.
    bool ready() const { return true; }
    int stillAttached() const { return 0; }
#endif
};

bool samePicture(const Picture &a, const Picture &b) {
    return a.infoResult == b.infoResult && a.info.format == b.info.format &&
           a.info.width == b.info.width && a.info.height == b.info.height &&
           a.info.bitsPerPixel == b.info.bitsPerPixel && a.info.imageSize == b.info.imageSize &&
           a.loadResult == b.loadResult && a.rows == b.rows &&
           a.bitmap.bitsPerPixel == b.bitmap.bitsPerPixel && vxtest::rgbOf(a) == vxtest::rgbOf(b);
}

TEST(Threads, ManyThreadsIdentifyAndLoadAtOnce) {
    const int kEarlyThreads = 4, kLateThreads = 6, kRounds = 50;

    std::string plainPath = vxtest::scratchPath("plain.eps");
    ASSERT_TRUE(vxtest::writeFile(plainPath, plainEps()));
    std::vector<Sample> samples = {{plainPath, FORMAT_EPS_RASTER, ""}};
    for (const char *name : {"mono1_tiff4", "gray8_tiffgray", "rgb24_tiff6u", "rgb24_tiff6p"}) {
        std::string base = vxtest::fixturePath(std::string("tiff/") + name);
        samples.push_back({base + ".eps", FORMAT_EPS_TIFF_PREVIEW, base + ".ppm"});
    }

    int32_t blocksBefore = kctlLiveBlocks();
    int32_t handlesBefore = kctlOpenHandles();
    ForeignThreads foreign;
    ASSERT_TRUE(foreign.ready());
    LoadedModule module;
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0}, routinesLeftExchanged{0}, calls{0};
    std::vector<Picture> references;

    auto work = [&](int index) {
        while (!go.load())
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < samples.size(); ++i) {
                size_t which = (i + index) % samples.size();
                Picture got = vxtest::identifyAndLoad(module, samples[which].path);
                calls++;
                if (!samePicture(got, references[which]))
                    wrong++;
                if (!kctlRoutinesAreOwn())
                    routinesLeftExchanged++;
            }
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kEarlyThreads; ++t)
        threads.emplace_back(work, t);

    std::string opened = openModule(vxtest::buildPath("VXEPS62N.dll"), module);
    if (!opened.empty()) {
        go = true;
        for (std::thread &t : threads)
            t.join();
        FAIL() << opened;
    }

    // One thread's answers first, each checked against what it should be.
    for (const Sample &s : samples) {
        Picture p = vxtest::identifyAndLoad(module, s.path);
        SCOPED_TRACE(s.path);
        EXPECT_EQ(p.infoResult, RC_OK);
        EXPECT_EQ(p.info.format, s.format);
        EXPECT_EQ(p.loadResult, RC_OK);
        if (s.reference.empty()) {
            EXPECT_EQ(p.rows, kPlainRows);
        } else {
            vxtest::Netpbm reference;
            ASSERT_TRUE(vxtest::readPpm(s.reference, &reference));
            EXPECT_EQ(p.info.width, reference.width);
            EXPECT_EQ(p.info.height, reference.height);
            EXPECT_TRUE(vxtest::rgbOf(p) == reference.samples)
                << "pixels differ from the reference";
        }
        references.push_back(p);
    }

    for (int t = 0; t < kLateThreads; ++t)
        threads.emplace_back(work, kEarlyThreads + t);
    go = true;
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(calls.load(), (kEarlyThreads + kLateThreads) * kRounds * int(samples.size()));
    EXPECT_EQ(wrong.load(), 0) << "results that differ from one thread's";
    EXPECT_EQ(routinesLeftExchanged.load(), 0);
    closeModule(module);
    // Every block of a thread that ended is back; what stays is held by
    // platform threads that are still running.
    int foreignThreads = foreign.stillAttached();
    ASSERT_GE(foreignThreads, 0);
    EXPECT_EQ(kctlLiveBlocks(), blocksBefore + foreignThreads)
        << foreignThreads << " platform threads still attached";
    EXPECT_EQ(kctlOpenHandles(), handlesBefore);
}

// A kernel whose exchange reaches every thread: while one thread delegates,
// the other threads' opens, seeks and closes reach the redirect routines,
// which lend only to the delegating thread and pass every other call on to
// the kernel's own routines. Nothing crashes or hangs, every plain load
// answers 1, and every answer RC_OK carries the right picture.
TEST(Threads, KernelWhoseExchangeReachesEveryThread) {
    const int kPlainThreads = 3, kDelegations = 40, kPlainRoundsMost = 400;
    std::string plainPath = vxtest::scratchPath("plain-wide.eps");
    ASSERT_TRUE(vxtest::writeFile(plainPath, plainEps()));
    const std::string previewBase = vxtest::fixturePath("tiff/gray8_tiffgray");
    vxtest::Netpbm reference;
    ASSERT_TRUE(vxtest::readPpm(previewBase + ".ppm", &reference));
    const std::vector<uint8_t> &previewRgb = reference.samples;

    LoadedModule module;
    ASSERT_EQ(openModule(vxtest::buildPath("VXEPS62N.dll"), module), "");
    const int32_t blocksBefore = kctlLiveBlocks();
    kctlProcessWideExchange(1);

    std::atomic<bool> delegating{true};
    std::atomic<int> wrong{0}, delegatedOk{0}, plainOk{0}, plainCalls{0}, plainStarted{0};
    std::thread delegator([&] {
        // The delegations begin once every plain thread runs, or they could
        // all be over before the first plain call and test nothing.
        while (plainStarted.load() < kPlainThreads)
            std::this_thread::yield();
        for (int i = 0; i < kDelegations; ++i) {
            Picture p = vxtest::identifyAndLoad(module, previewBase + ".eps");
            if (p.infoResult == RC_OK &&
                (p.info.format != FORMAT_EPS_TIFF_PREVIEW || p.info.width != reference.width ||
                 p.info.height != reference.height))
                wrong++;
            if (p.loadResult == RC_OK) {
                if (vxtest::rgbOf(p) == previewRgb)
                    delegatedOk++;
                else
                    wrong++;
            }
        }
        delegating = false;
    });
    std::vector<std::thread> plain;
    for (int t = 0; t < kPlainThreads; ++t) {
        plain.emplace_back([&] {
            plainStarted++;
            for (int round = 0; round < kPlainRoundsMost && (round == 0 || delegating.load());
                 ++round) {
                Picture p = vxtest::identifyAndLoad(module, plainPath);
                plainCalls++;
                if (p.infoResult == RC_OK &&
                    (p.info.format != FORMAT_EPS_RASTER || p.info.width != 5 || p.info.height != 3))
                    wrong++;
                if (p.loadResult == RC_OK) {
                    if (p.rows == kPlainRows)
                        plainOk++;
                    else
                        wrong++;
                }
            }
        });
    }
    delegator.join();
    for (std::thread &t : plain)
        t.join();
    EXPECT_EQ(kctlRoutinesAreOwn(), 1) << "the kernel's routines are back";
    kctlProcessWideExchange(0);

    EXPECT_EQ(wrong.load(), 0) << "answers RC_OK with the wrong picture";
    EXPECT_GT(plainCalls.load(), 0);
    EXPECT_EQ(plainOk.load(), plainCalls.load()) << "plain loads that failed";
    // The delegating thread's own file calls are always served; only a
    // handle table filled by the others' failed closes could stop it.
    EXPECT_GT(delegatedOk.load(), 0);
    closeModule(module);
    EXPECT_LE(kctlLiveBlocks(), blocksBefore) << "no block made for the other threads";
}

// A cold process whose first exchange takes its time: the kernel trades its
// one table at once and returns only later, so the other threads' calls
// reach the redirect routines before the delegating thread has seen what
// the kernel gave it. They wait for that exchange and go on: every plain
// load answers 1 with its rows, and nothing is left open. The module is a
// copy of its own, loaded fresh, so that this is its first exchange.
TEST(Threads, ColdProcessWhoseFirstExchangeIsSlow) {
    const std::string folder = vxtest::scratchPath("cold");
    ASSERT_TRUE(vxtest::makeDirectory(folder));
    ASSERT_TRUE(vxtest::copyFile(vxtest::buildPath("VXEPS62N.dll"), folder + "/VXEPS62N.dll"));
    ASSERT_TRUE(vxtest::copyFile(vxtest::buildPath("VXTIF62N.DLL"), folder + "/VXTIF62N.DLL"));
    const std::string plainPath = vxtest::scratchPath("plain-cold.eps");
    ASSERT_TRUE(vxtest::writeFile(plainPath, plainEps()));
    const std::string preview = vxtest::fixturePath("tiff/gray8_tiffgray.eps");

    const int32_t handlesBefore = kctlOpenHandles();
    LoadedModule module;
    ASSERT_EQ(openModule(folder + "/VXEPS62N.dll", module), "");
    kctlProcessWideExchange(1);
    kctlSlowExchange(300 * 1000);

    const int kPlainThreads = 3;
    std::atomic<int> started{0}, plainCalls{0}, plainOk{0};
    std::atomic<bool> delegating{true};
    std::vector<std::thread> plain;
    for (int t = 0; t < kPlainThreads; ++t) {
        plain.emplace_back([&] {
            started++;
            for (int round = 0; round == 0 || delegating.load(); ++round) {
                const Picture p = vxtest::identifyAndLoad(module, plainPath);
                plainCalls++;
                if (p.infoResult == RC_OK && p.loadResult == RC_OK && p.rows == kPlainRows)
                    plainOk++;
            }
        });
    }
    while (started.load() < kPlainThreads)
        std::this_thread::yield();
    const Picture delegated = vxtest::identifyAndLoad(module, preview);
    delegating = false;
    for (std::thread &t : plain)
        t.join();
    EXPECT_EQ(kctlRoutinesAreOwn(), 1);
    kctlSlowExchange(0);
    kctlProcessWideExchange(0);

    EXPECT_EQ(delegated.infoResult, RC_OK);
    EXPECT_EQ(delegated.loadResult, RC_OK);
    EXPECT_GT(plainCalls.load(), 0);
    EXPECT_EQ(plainOk.load(), plainCalls.load()) << "plain loads that failed";
    closeModule(module);
    EXPECT_EQ(kctlOpenHandles(), handlesBefore) << "handles left open";
}

// ---- four threads, one kernel table or one a thread -------------------------

// The blocks of threads that have ended are back. Under Windows the
// platform's own threads come and go meanwhile, each with a block of its
// own, so the count is only exact where no other thread attaches (the
// first test counts those threads through a watch of its own).
void expectBlocksBack(int32_t before) {
#ifdef _WIN32
    (void)before;
#else
    EXPECT_EQ(kctlLiveBlocks(), before) << "every thread's block is back";
#endif
}

// A host of the four-thread cases: identifies, then loads with a getInfo
// that knows the file's format by its name (so that a refused delegation
// shows in fltLoad's own answer), and a rowSink that keeps the rows and,
// when asked, appends each to a file of its own through the kernel.
struct FourHost {
    std::vector<std::vector<uint8_t>> rows;
    std::string ownFile;  // "" for none
    int ownFailures = 0;
};

const char kFourPlain[] = "mem:four-plain.eps";

int32_t VX_CALL fourDescribe(const char *fileName, ImageInfo *info) {
    *info = ImageInfo();
    info->format =
        std::string(fileName) == kFourPlain ? FORMAT_EPS_RASTER : FORMAT_EPS_TIFF_PREVIEW;
    return 1;
}

int32_t VX_CALL fourRowSink(Bitmap *bitmap, const uint8_t *row, int32_t, HostWord data) {
    FourHost *host = reinterpret_cast<FourHost *>(data);
    const size_t bytes = vxtest::keepRow(&host->rows, bitmap, row).size();
    if (!host->ownFile.empty()) {
        const int32_t own =
            krnOpen(host->ownFile.c_str(), KRN_O_BINARY | KRN_O_CREAT | KRN_O_RDWR, KRN_MODE_WRITE);
        if (own < 0 || krnSeek(own, 0, KRN_SEEK_END) < 0 ||
            krnWrite(own, row, static_cast<uint32_t>(bytes)) != static_cast<int32_t>(bytes))
            host->ownFailures++;
        if (own >= 0 && krnClose(own) != 0)
            host->ownFailures++;
    }
    return 1;
}

struct FourCase {
    const char *name;
    bool processWide;
    int delegating;  // of the four threads, the first ones load the preview
    bool ownFiles;
};

class FourThreads : public ::testing::TestWithParam<FourCase> {};

// Each thread identifies and loads its file a fixed number of times. Plain
// PostScript always loads; a preview loads right every time with the
// per-thread exchange and when it is the only thread delegating, and with
// the process-wide one may otherwise be refused, having delivered nothing.
// A rowSink's own file holds exactly its rows. At the end the kernel has
// its own routines and every block and handle is back.
TEST_P(FourThreads, EveryAnswerIsRightOrARefusal) {
    const FourCase &c = GetParam();
    const int kThreads = 4, kRounds = 25;
    const std::string plain = plainEps();
    kctlMemFileSet(kFourPlain, plain.data(), static_cast<uint32_t>(plain.size()));
    const std::string preview = vxtest::fixturePath("tiff/gray8_tiffgray.eps");
    LoadedModule module;
    ASSERT_EQ(openModule(vxtest::buildPath("VXEPS62N.dll"), module), "");
    // One thread's answer for the preview.
    const Picture alone = vxtest::identifyAndLoad(module, preview);
    ASSERT_EQ(alone.infoResult, RC_OK);
    ASSERT_EQ(alone.loadResult, RC_OK);
    const int32_t blocksBefore = kctlLiveBlocks(), handlesBefore = kctlOpenHandles();
    kctlProcessWideExchange(c.processWide ? 1 : 0);
    // Slow exchanges widen the windows in which threads meet.
    kctlSlowExchange(c.processWide ? 100 : 0);

    struct Tally {
        int ok = 0, refused = 0, wrong = 0;
    };
    std::vector<Tally> tallies(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const bool delegates = t < c.delegating;
            const std::string name = delegates ? preview : std::string(kFourPlain);
            const std::vector<std::vector<uint8_t>> &rows = delegates ? alone.rows : kPlainRows;
            Tally &tally = tallies[t];
            ready++;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                ImageInfo info = {};
                const int32_t handle = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_MODE_READ);
                InfoRequest infoRequest = {0, handle, &info};
                const int32_t identified = handle >= 0 ? module.fltInfo(&infoRequest) : -100;
                if (handle < 0 || krnClose(handle) != 0)
                    tally.wrong++;
                FourHost host;
                if (c.ownFiles) {
                    host.ownFile = "mem:four-own-" + std::to_string(t);
                    kctlMemFileRemove(host.ownFile.c_str());
                }
                Bitmap bitmap = {};
                LoadRequest request =
                    vxtest::loadRequest(name.c_str(), &bitmap, fourRowSink,
                                        reinterpret_cast<HostWord>(&host), fourDescribe, 4096);
                const int32_t loaded = module.fltLoad(&request);
                const bool mayRefuse = delegates && c.processWide && c.delegating > 1;
                if (identified == RC_OK && info.width == (delegates ? alone.info.width : 5))
                    tally.ok++;
                else if (mayRefuse && identified == RC_NOT_RECOGNIZED)
                    tally.refused++;
                else
                    tally.wrong++;
                if (loaded == RC_OK && host.rows == rows)
                    tally.ok++;
                else if (mayRefuse && loaded == RC_BAD_FORMAT && host.rows.empty())
                    tally.refused++;
                else
                    tally.wrong++;
                if (c.ownFiles) {
                    if (host.ownFailures != 0 ||
                        !vxtest::memFileHoldsRows(host.ownFile.c_str(), host.rows))
                        tally.wrong++;
                    kctlMemFileRemove(host.ownFile.c_str());
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(kctlRoutinesAreOwn(), 1) << "the kernel's routines are its own again";
    kctlSlowExchange(0);
    kctlProcessWideExchange(0);

    int delegatedOk = 0;
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(::testing::Message() << "thread " << t);
        EXPECT_EQ(tallies[t].wrong, 0);
        EXPECT_EQ(tallies[t].ok + tallies[t].refused, 2 * kRounds);
        if (t < c.delegating)
            delegatedOk += tallies[t].ok;
        else
            EXPECT_EQ(tallies[t].ok, 2 * kRounds) << "plain files always load";
    }
    // A refusal means another thread's exchange took, and that delegation
    // answered: some preview always loads.
    EXPECT_GT(delegatedOk, 0);
    expectBlocksBack(blocksBefore);
    EXPECT_EQ(kctlOpenHandles(), handlesBefore);
    closeModule(module);
    kctlMemFileRemove(kFourPlain);
}

INSTANTIATE_TEST_SUITE_P(Cases, FourThreads,
                         ::testing::ValuesIn(std::vector<FourCase>{
                             {"PerThreadOneDelegatingThreePlain", false, 1, false},
                             {"PerThreadAllFourDelegating", false, 4, false},
                             {"PerThreadOneDelegatingThreePlainOwnFiles", false, 1, true},
                             {"PerThreadAllFourDelegatingOwnFiles", false, 4, true},
                             {"ProcessWideOneDelegatingThreePlain", true, 1, false},
                             {"ProcessWideAllFourDelegating", true, 4, false},
                             {"ProcessWideOneDelegatingThreePlainOwnFiles", true, 1, true},
                             {"ProcessWideAllFourDelegatingOwnFiles", true, 4, true},
                         }),
                         vxtest::CaseName());

// A kernel whose blocks stand at odd addresses: the block is packed, its
// slots handed to the kernel as they stand, and the delegation's mark lives
// outside it, so every preview is recognised and loaded, on the thread that
// attached the module and on one that starts later, and every block goes
// back.
TEST(Threads, BlocksAtOddAddresses) {
    const std::string preview = vxtest::fixturePath("tiff/gray8_tiffgray.eps");
    vxtest::Netpbm reference;
    ASSERT_TRUE(vxtest::readPpm(vxtest::fixturePath("tiff/gray8_tiffgray.ppm"), &reference));
    kctlOddBlocks(1);
    LoadedModule module;
    ASSERT_EQ(openModule(vxtest::buildPath("VXEPS62N.dll"), module), "");
    const int32_t withModule = kctlLiveBlocks();
    auto loadsRight = [&](const char *where) {
        SCOPED_TRACE(where);
        const Picture p = vxtest::identifyAndLoad(module, preview);
        EXPECT_EQ(p.infoResult, RC_OK);
        EXPECT_EQ(p.info.format, FORMAT_EPS_TIFF_PREVIEW);
        EXPECT_EQ(p.loadResult, RC_OK);
        EXPECT_TRUE(vxtest::rgbOf(p) == reference.samples);
    };
    loadsRight("the attaching thread");
    std::thread([&] { loadsRight("a later thread"); }).join();
    expectBlocksBack(withModule);
    closeModule(module);
    kctlOddBlocks(0);
}

}  // namespace
