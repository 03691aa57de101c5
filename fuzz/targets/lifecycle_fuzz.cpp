// DllMain over a sequence of notifications, as a platform would send them,
// on the harness's thread and up to three more real threads, interleaved
// with identifies and loads of a format-16 and a format-63 file; the
// platform layer (fuzz/lifecycle_platform.cpp) fails where the input says.
//
// Input: a sequence of steps, one byte each, a second byte for some: the
// low four bits the step, the high two bits the thread (0 the harness's).
//   0 process attach, then a byte: bit 0 no slot left, bit 1 the block
//     cannot be made, bit 2 no module name, bit 3 the name cut off (both: a
//     name in a folder so long that the sibling's would not fit), bit 4 no
//     sibling (bits 5-7 pick what loading it answers, below 32)
//   1 process detach
//   2 the thread starts, and gets its thread attach while the module is
//     attached; then a byte: bit 0 its block cannot be made
//   3 the thread starts without any notification (it was running before)
//   4 the thread ends: its thread detach while the module is attached
//   5 identify the format-16 file    6 load it
//   7 identify the format-63 file    8 load it; then a byte: bit 0 the
//     block the thread may need is refused
//   9 a notification of another reason, the next byte plus 4
// A process detach is only sent while the module is attached, and entry
// points are only called then, as a platform would.
//
// What the lifecycle's rules make of the sequence is kept here as a model:
// the attach count, the slot the module holds, whether the sibling is
// loaded, and which threads have their block. After every step DllMain's
// answer, the sibling's state and every entry point's answer must be the
// model's, and the kernel's live blocks must be exactly the blocks held in
// the platform's slots. At the end the harness ends the threads, detaches
// the module and gives back what the module no longer reaches; the books
// must then be as they were.
#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/lifecycle_platform.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "module/lifecycle.h"
#include "tests/support/load_request.h"
#include "tests/support/test_files.h"

namespace {

const char kRasterName[] = "mem:lifecycle-16.eps";
const char kPreviewName[] = "mem:lifecycle-63.eps";
const int kThreads = 4;
void *const kInstance = reinterpret_cast<void *>(0x10000000);

// A 3 x 2 grey picture.
const char kRaster[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                       "3 2 8 [3 0 0 -2 0 2] {currentfile picstr readhexstring pop} image\r\n"
                       "00107F\r\nFFA05A\r\n%%Trailer\r\n";
const uint8_t kRasterRows[2][3] = {{0x00, 0x10, 0x7F}, {0xFF, 0xA0, 0x5A}};

// The format-63 file (epstool's 1-bit preview) and what the sibling itself
// says of its TIFF section.
struct Preview {
    std::string bytes;
    ImageInfo info;
};

const Preview &preview() {
    static Preview p = [] {
        Preview made;
        const std::string path = vxtest::fixturePath("tiff/mono1_tiff4.eps");
        made.bytes = vxtest::readFile(path);
        if (made.bytes.empty())
            fuzzrun::fail("no %s", path.c_str());
        // The harness holds the sibling loaded for the whole process, so
        // that the module's loads and frees only count references: the
        // fuzzer's coverage of it must never be unmapped.
        void *sibling = dlopen((lifeplatform::programFolder() + "/VXTIF62N.DLL").c_str(),
                               RTLD_NOW | RTLD_LOCAL);
        if (sibling == nullptr)
            fuzzrun::fail("no sibling beside the program: %s", dlerror());
        FltInfoFn info = reinterpret_cast<FltInfoFn>(dlsym(sibling, "fltInfo"));
        const uint8_t *header = reinterpret_cast<const uint8_t *>(made.bytes.data());
        const uint32_t offset = header[20] | header[21] << 8 | header[22] << 16 |
                                static_cast<uint32_t>(header[23]) << 24;
        const uint32_t length = header[24] | header[25] << 8 | header[26] << 16 |
                                static_cast<uint32_t>(header[27]) << 24;
        kctlMemFileSet("mem:lifecycle-section.tif", made.bytes.data() + offset, length);
        int32_t handle = krnOpen("mem:lifecycle-section.tif", KRN_OPEN_READ, KRN_MODE_READ);
        memset(&made.info, 0, sizeof made.info);
        InfoRequest request = {0, handle, &made.info};
        if (info == nullptr || info(&request) != RC_OK)
            fuzzrun::fail("the sibling does not describe the preview");
        krnClose(handle);
        kctlMemFileRemove("mem:lifecycle-section.tif");
        made.info.format = FORMAT_EPS_TIFF_PREVIEW;
        return made;
    }();
    return p;
}

// A real thread that runs what it is handed, one task at a time, while the
// harness waits. The harness also waits for it to start, so that nothing
// runs beside the harness, and the blocks every run is given come in one
// order (their addresses seed the scan's hashes).
class Worker {
public:
    explicit Worker(int32_t number) : thread_([this, number] { run(number); }) {
        post([] {});
    }
    ~Worker() {
        post(nullptr);
        thread_.join();
    }
    // Runs the task on the thread and waits for it; null ends the thread.
    void post(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        stop_ = !task_;
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void run(int32_t number) {
        lifeplatform::setThreadNumber(number);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_; });
            bool stop = stop_;
            if (!stop)
                task_();
            pending_ = false;
            changed_.notify_all();
            if (stop)
                return;
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The lifecycle's rules, run alongside.
struct Model {
    int32_t attachCount = 0;
    uint32_t slot = 0;  // the module's threadSlot
    bool siblingLoaded = false;
    // Each running thread's number in the platform's table.
    int32_t number[kThreads] = {0, 0, 0, 0};
    bool running[kThreads] = {true, false, false, false};
};

struct Run {
    Model model;
    Worker *workers[kThreads] = {nullptr, nullptr, nullptr, nullptr};
    int32_t nextNumber = 1;
    int32_t blocksBefore = 0;
    size_t step = 0;
};

void onThread(Run &run, int t, const std::function<void()> &task) {
    if (t == 0)
        task();
    else
        run.workers[t]->post(task);
}

bool threadHasBlock(const Run &run, int t) {
    return lifeplatform::valueOf(run.model.number[t], run.model.slot) != nullptr;
}

void checkBooks(const Run &run, const char *after) {
    const int32_t held = lifeplatform::valuesHeld();
    FUZZ_CHECK(kctlLiveBlocks() == run.blocksBefore + held,
               "step %zu (%s): %d live blocks, %d held in slots (%d before the run)", run.step,
               after, kctlLiveBlocks(), held, run.blocksBefore);
    FUZZ_CHECK(moduleAttachCount() == run.model.attachCount,
               "step %zu (%s): attach count %d, expected %d", run.step, after, moduleAttachCount(),
               run.model.attachCount);
    const int32_t loaded = lifeplatform::siblingLoads() - lifeplatform::siblingFrees();
    FUZZ_CHECK(loaded == (run.model.siblingLoaded ? 1 : 0) &&
                   (siblingInfoEntry() != nullptr) == run.model.siblingLoaded &&
                   (siblingLoadEntry() != nullptr) == run.model.siblingLoaded,
               "step %zu (%s): sibling loaded %d times over, entries %s; expected %s", run.step,
               after, loaded, siblingInfoEntry() != nullptr ? "set" : "null",
               run.model.siblingLoaded ? "loaded" : "not loaded");
    FUZZ_CHECK(kctlOpenHandles() == 0 && kctlRoutinesAreOwn() == 1,
               "step %zu (%s): %d handles open, routines %s", run.step, after, kctlOpenHandles(),
               kctlRoutinesAreOwn() ? "own" : "exchanged");
}

void processAttach(Run &run, int t, uint8_t failures) {
    Model &m = run.model;
    if (!m.running[t])
        return;
    lifeplatform::Settings &s = lifeplatform::settings();
    s.tlsAllocFails = (failures & 1) != 0;
    s.name = (failures & 12) == 12 ? lifeplatform::NameResult::LONG_FOLDER
             : (failures & 4)      ? lifeplatform::NameResult::FAILS
             : (failures & 8)      ? lifeplatform::NameResult::CUT_OFF
                                   : lifeplatform::NameResult::WHOLE;
    static const PlatformModule missing[8] = {0, 1, 2, 5, 16, 30, 31, 0};
    s.siblingMissing = (failures & 16) != 0;
    s.missingAnswer = missing[failures >> 5];
    const bool blockFails = (failures & 2) != 0;
    int32_t answer = -1;
    if (blockFails)
        kctlFailAllocation(1);
    onThread(run, t, [&] { answer = DllMain(kInstance, DLL_REASON_PROCESS_ATTACH, nullptr); });
    kctlFailAllocation(0);
    // The slot is made anew first, and held even when the attach goes no
    // further.
    m.slot = lifeplatform::lastSlotMade();
    const bool ok = m.slot != PLATFORM_TLS_OUT_OF_INDEXES && !blockFails;
    FUZZ_CHECK(answer == (ok ? 1 : 0), "step %zu: process attach answered %d, expected %d",
               run.step, answer, ok ? 1 : 0);
    if (ok) {
        if (m.attachCount == 0)
            m.siblingLoaded = !s.siblingMissing && s.name == lifeplatform::NameResult::WHOLE;
        m.attachCount += 1;
        FUZZ_CHECK(threadHasBlock(run, t),
                   "step %zu: a process attach left its thread without a block", run.step);
    }
    s = lifeplatform::Settings();
}

void processDetach(Run &run, int t) {
    Model &m = run.model;
    int32_t answer = -1;
    const uint32_t slot = m.slot;
    onThread(run, t, [&] { answer = DllMain(kInstance, DLL_REASON_PROCESS_DETACH, nullptr); });
    FUZZ_CHECK(answer == 1, "step %zu: process detach answered %d", run.step, answer);
    m.attachCount -= 1;
    if (m.attachCount == 0)
        m.siblingLoaded = false;
    FUZZ_CHECK(slot == PLATFORM_TLS_OUT_OF_INDEXES || !lifeplatform::slotInUse(slot),
               "step %zu: the process detach kept its slot", run.step);
}

void otherReason(Run &run, int t, uint8_t reason) {
    if (!run.model.running[t])
        return;
    int32_t answer = -1;
    onThread(run, t, [&] { answer = DllMain(kInstance, 4u + reason, nullptr); });
    FUZZ_CHECK(answer == 1, "step %zu: reason %u answered %d", run.step, 4u + reason, answer);
}

void threadStarts(Run &run, int t, bool notified, uint8_t failures) {
    Model &m = run.model;
    if (t == 0 || m.running[t])
        return;
    m.number[t] = run.nextNumber++;
    run.workers[t] = new Worker(m.number[t]);
    m.running[t] = true;
    if (!notified || m.attachCount == 0)
        return;
    const bool blockFails = (failures & 1) != 0;
    const bool slotLive = lifeplatform::slotInUse(m.slot);
    int32_t answer = -1;
    if (blockFails)
        kctlFailAllocation(1);
    onThread(run, t, [&] { answer = DllMain(kInstance, DLL_REASON_THREAD_ATTACH, nullptr); });
    kctlFailAllocation(0);
    const bool ok = !blockFails && slotLive;
    FUZZ_CHECK(answer == (ok ? 1 : 0), "step %zu: thread attach answered %d, expected %d", run.step,
               answer, ok ? 1 : 0);
    FUZZ_CHECK(threadHasBlock(run, t) == ok, "step %zu: thread attach answered %d, block %s",
               run.step, answer, threadHasBlock(run, t) ? "made" : "missing");
}

void threadEnds(Run &run, int t) {
    Model &m = run.model;
    if (t == 0 || !m.running[t])
        return;
    if (m.attachCount > 0) {
        int32_t answer = -1;
        onThread(run, t, [&] { answer = DllMain(kInstance, DLL_REASON_THREAD_DETACH, nullptr); });
        FUZZ_CHECK(answer == 1, "step %zu: thread detach answered %d", run.step, answer);
        FUZZ_CHECK(!threadHasBlock(run, t), "step %zu: the thread detach left the thread's block",
                   run.step);
    }
    delete run.workers[t];
    run.workers[t] = nullptr;
    m.running[t] = false;
}

int32_t VX_CALL describedAs(const char *fileName, ImageInfo *info) {
    memset(info, 0, sizeof *info);
    info->format = strcmp(fileName, kRasterName) == 0 ? FORMAT_EPS_RASTER : FORMAT_EPS_TIFF_PREVIEW;
    return 1;
}

struct Rows {
    Bitmap bitmap;
    int32_t count = 0;
    bool asExpected = true;
    bool raster = false;
};

int32_t VX_CALL collectRow(Bitmap *, const uint8_t *row, int32_t, HostWord data) {
    Rows *rows = reinterpret_cast<Rows *>(data);
    if (rows->raster && (rows->count >= 2 || memcmp(row, kRasterRows[rows->count], 3) != 0))
        rows->asExpected = false;
    rows->count++;
    return 1;
}

void entryPoint(Run &run, int t, bool load, bool raster, uint8_t failures) {
    Model &m = run.model;
    if (m.attachCount == 0 || !m.running[t])
        return;
    const char *name = raster ? kRasterName : kPreviewName;
    // A thread without a block of its own gets one when it first delegates.
    const bool hadBlock = threadHasBlock(run, t);
    const bool refuseBlock = !raster && !hadBlock && (failures & 1) != 0;
    const bool blockThere = hadBlock || (!refuseBlock && lifeplatform::slotInUse(m.slot));
    int32_t answer = -100;
    ImageInfo info;
    memset(&info, 0, sizeof info);
    Rows rows;
    memset(&rows.bitmap, 0, sizeof rows.bitmap);
    rows.raster = raster;
    // The identify's first block is its statement buffer; the load's is the thread's.
    if (refuseBlock)
        kctlFailAllocation(load ? 1 : 2);
    onThread(run, t, [&] {
        if (!load) {
            int32_t handle = krnOpen(name, KRN_OPEN_READ, KRN_MODE_READ);
            InfoRequest request = {0, handle, &info};
            answer = fltInfo(&request);
            krnClose(handle);
        } else {
            LoadRequest request = vxtest::loadRequest(
                name, &rows.bitmap, collectRow, reinterpret_cast<HostWord>(&rows), describedAs, 7);
            answer = fltLoad(&request);
        }
    });
    kctlFailAllocation(0);
    if (raster) {
        FUZZ_CHECK(answer == RC_OK, "step %zu: the format-16 file answered %d", run.step, answer);
        if (load)
            FUZZ_CHECK(rows.count == 2 && rows.asExpected,
                       "step %zu: the format-16 file gave %d rows%s", run.step, rows.count,
                       rows.asExpected ? "" : ", not its own");
        else
            FUZZ_CHECK(info.width == 3 && info.height == 2 && info.bitsPerPixel == 8,
                       "step %zu: the format-16 file described as %d x %d at %d bits", run.step,
                       info.width, info.height, info.bitsPerPixel);
        return;
    }
    int32_t expected;
    if (load && !m.siblingLoaded)
        expected = RC_BAD_FORMAT;
    else if (!blockThere)
        expected = RC_OUT_OF_MEMORY;
    else
        expected = m.siblingLoaded ? RC_OK : RC_NOT_RECOGNIZED;
    FUZZ_CHECK(answer == expected,
               "step %zu: the format-63 file's %s answered %d, expected %d (sibling %s, block %s)",
               run.step, load ? "load" : "identify", answer, expected,
               m.siblingLoaded ? "loaded" : "missing",
               hadBlock     ? "there"
               : blockThere ? "made"
                            : "refused");
    if (answer == RC_OK && !load) {
        const ImageInfo &truth = preview().info;
        FUZZ_CHECK(info.format == FORMAT_EPS_TIFF_PREVIEW && info.width == truth.width &&
                       info.height == truth.height && info.bitsPerPixel == truth.bitsPerPixel,
                   "step %zu: the format-63 file described as %d x %d at %d bits (format %d)",
                   run.step, info.width, info.height, info.bitsPerPixel, info.format);
    }
    if (answer == RC_OK && load)
        FUZZ_CHECK(rows.count == preview().info.height,
                   "step %zu: the format-63 file gave %d rows of %d", run.step, rows.count,
                   preview().info.height);
}

// Ends the threads, detaches the module and gives back the blocks the
// module no longer reaches.
void finish(Run &run) {
    for (int t = 1; t < kThreads; ++t)
        threadEnds(run, t);
    while (run.model.attachCount > 0)
        processDetach(run, 0);
    checkBooks(run, "at the end");
    for (void *block : lifeplatform::takeAllValues())
        krnFree(block);
    FUZZ_CHECK(kctlLiveBlocks() == run.blocksBefore, "%d live blocks after the run, %d before",
               kctlLiveBlocks(), run.blocksBefore);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool filesMade = [] {
        kctlMemFileSet(kRasterName, kRaster, sizeof kRaster - 1);
        kctlMemFileSet(kPreviewName, preview().bytes.data(),
                       static_cast<uint32_t>(preview().bytes.size()));
        return true;
    }();
    (void)filesMade;
    kctlReset();
    fuzzrun::RunLedger ledger;
    Run run;
    run.blocksBefore = kctlLiveBlocks();
    lifeplatform::setThreadNumber(0);
    // Long sequences say nothing that shorter ones do not.
    const size_t steps = size < 64 ? size : 64;
    for (size_t at = 0; at < steps; ++at) {
        run.step = at;
        const uint8_t op = data[at] & 15;
        const int t = (data[at] >> 6) & 3;
        const uint8_t next = at + 1 < size ? data[at + 1] : 0;
        switch (op) {
        case 0:
            processAttach(run, t, next);
            ++at;
            break;
        case 1:
            if (run.model.attachCount > 0 && run.model.running[t])
                processDetach(run, t);
            break;
        case 2:
            threadStarts(run, t, true, next);
            ++at;
            break;
        case 3:
            threadStarts(run, t, false, 0);
            break;
        case 4:
            threadEnds(run, t);
            break;
        case 5:
            entryPoint(run, t, false, true, 0);
            break;
        case 6:
            entryPoint(run, t, true, true, 0);
            break;
        case 7:
            entryPoint(run, t, false, false, next);
            ++at;
            break;
        case 8:
            entryPoint(run, t, true, false, next);
            ++at;
            break;
        case 9:
            otherReason(run, t, next);
            ++at;
            break;
        default:
            break;
        }
        checkBooks(run, "after the step");
    }
    finish(run);
    ledger.close(size, 4096, 4096, "the lifecycle");
    return 0;
}
