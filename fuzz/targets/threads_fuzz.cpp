// Threads identifying and loading at once, over a kernel whose exchange of
// file routines is per thread or reaches the whole process, with the work
// of each thread and the kernel's pace chosen by the input.
//
// Input: byte 0, bit 0 the process-wide exchange; bits 1-2 how long each
// exchange sleeps half-way (0, 0, 10 or 50 microseconds). Byte 1, low two
// bits: 2, 3, 4 or 2 threads. Each further byte (at most kMostSteps) is a
// step of thread (index % threads), in order: low three bits the work, bits
// 3-4 the preview file, bits 5-7 (kind 7) how often to yield.
//   0 fltInfo of a TIFF preview      1 fltLoad of a TIFF preview
//   2 fltInfo of PostScript text     3 fltLoad of PostScript text
//   4 fltLoad of a preview whose rowSink appends each row to a file of its
//     own through the kernel         5 the same with PostScript text
//   6 fltLoad of a preview whose rowSink opens the file being loaded itself,
//     reads its first bytes and closes it
//   7 yield the processor a few times
//
// Checks: every answer RC_OK carries the picture and the rows one thread
// alone gets; PostScript text always loads; a preview may be refused only
// with the process-wide exchange (another thread's delegation holds the
// kernel's routines), and then nothing was delivered; a rowSink's own file
// holds exactly the rows it wrote; the host's own open of the file being
// loaded reads the file's own first bytes; with the per-thread exchange the
// thread's routines are its own after every call, and after the threads
// have ended the kernel's routines are its own, every block and handle is
// back.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/identify_by_name.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/support/load_request.h"
#include "tests/support/sink_rows.h"
#include "tests/support/test_files.h"

namespace {

typedef std::vector<uint8_t> Row;

const int kMostSteps = 32;
const char kPlainName[] = "mem:threads-plain.eps";
const char *const kPreviews[4] = {"mono1_tiff4", "rgb24_tiff6p", "gray8_tiffgray", "mono1_tiff4"};

const char kPlainEps[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                         "/picstr 5 string def\r\n"
                         "5 3 8 [5 0 0 -3 0 3] {currentfile picstr readhexstring pop} image\r\n"
                         "00102030FF\r\n0A0B0C0D0E\r\nF0E0D0C0B0\r\nshowpage\r\n";

std::string previewName(int which) { return std::string("mem:threads-") + kPreviews[which]; }

// What one thread alone gets for a file.
struct Reference {
    std::string name;
    ImageInfo info;
    std::vector<Row> rows;
    uint8_t firstBytes[4];
};

// The host of one load: its rows, and the work its rowSink does.
struct Sink {
    enum Work { NONE, OWN_FILE, OPEN_LOADED } work = NONE;
    std::vector<Row> rows;
    std::string ownFile;           // OWN_FILE: the file the rows go to
    const char *loaded = nullptr;  // OPEN_LOADED: the file being loaded
    const uint8_t *expectedStart = nullptr;
    bool opened = false;
};

using fuzzrun::identifyByName;

// getInfo: the format the name stands for, as a host that identified the
// file before would answer.
int32_t VX_CALL describe(const char *fileName, ImageInfo *info) {
    memset(info, 0, sizeof *info);
    info->format = strcmp(fileName, kPlainName) == 0 ? FORMAT_EPS_RASTER : FORMAT_EPS_TIFF_PREVIEW;
    return 1;
}

int32_t VX_CALL collect(Bitmap *bitmap, const uint8_t *row, int32_t, HostWord data) {
    Sink *sink = reinterpret_cast<Sink *>(data);
    const size_t bytes = vxtest::keepRow(&sink->rows, bitmap, row).size();
    if (sink->work == Sink::OWN_FILE) {
        const int32_t own =
            krnOpen(sink->ownFile.c_str(), KRN_O_BINARY | KRN_O_CREAT | KRN_O_RDWR, KRN_MODE_WRITE);
        FUZZ_CHECK(own >= 0, "the rowSink could not open its own file");
        krnSeek(own, 0, KRN_SEEK_END);
        FUZZ_CHECK(krnWrite(own, row, static_cast<uint32_t>(bytes)) == static_cast<int32_t>(bytes),
                   "the rowSink's write fell short");
        // Whether the handle closed shows in the handles left at the end:
        // another thread may have its number by now.
        FUZZ_CHECK(krnClose(own) == 0, "the rowSink's close failed");
    } else if (sink->work == Sink::OPEN_LOADED && !sink->opened) {
        sink->opened = true;
        const int32_t own = krnOpen(sink->loaded, KRN_OPEN_READ, KRN_MODE_READ);
        FUZZ_CHECK(own >= 0, "the rowSink could not open the file being loaded");
        uint8_t start[4] = {};
        FUZZ_CHECK(krnRead(own, start, 4) == 4 && memcmp(start, sink->expectedStart, 4) == 0,
                   "the rowSink's own open of the file being loaded read other bytes");
        FUZZ_CHECK(krnClose(own) == 0, "the rowSink's close of the file being loaded failed");
    }
    return 1;
}

int32_t load(const char *name, Sink *sink) {
    Bitmap bitmap = {};
    LoadRequest request = vxtest::loadRequest(name, &bitmap, collect,
                                              reinterpret_cast<HostWord>(sink), describe, 4096);
    return fltLoad(&request);
}

std::vector<Reference> &references() {
    static std::vector<Reference> made;
    return made;
}

void makeReferences() {
    std::vector<Reference> &refs = references();
    if (!refs.empty())
        return;
    kctlMemFileSet(kPlainName, kPlainEps, sizeof kPlainEps - 1);
    Reference plain;
    plain.name = kPlainName;
    refs.push_back(plain);
    for (int i = 0; i < 3; ++i) {
        const std::string bytes =
            vxtest::readFile(vxtest::fixturePath(std::string("tiff/") + kPreviews[i] + ".eps"));
        FUZZ_CHECK(bytes.size() > 30, "fixture %s missing", kPreviews[i]);
        kctlMemFileSet(previewName(i).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
        Reference r;
        r.name = previewName(i);
        refs.push_back(r);
    }
    for (Reference &r : refs) {
        FUZZ_CHECK(identifyByName(r.name.c_str(), &r.info) == RC_OK,
                   "%s not recognised by one thread", r.name.c_str());
        Sink sink;
        FUZZ_CHECK(load(r.name.c_str(), &sink) == RC_OK, "%s not loaded by one thread",
                   r.name.c_str());
        FUZZ_CHECK(!sink.rows.empty(), "%s loaded no rows", r.name.c_str());
        r.rows = sink.rows;
        const void *data = nullptr;
        uint32_t size = 0;
        FUZZ_CHECK(kctlMemFileGet(r.name.c_str(), &data, &size) == 1 && size >= 30,
                   "no bytes for %s", r.name.c_str());
        // Inside a preview's load its own name opens the TIFF section: the
        // lent handle, at the section's first byte (bytes 20-23 say where).
        const uint8_t *bytes = static_cast<const uint8_t *>(data);
        const uint32_t start = r.info.format != FORMAT_EPS_TIFF_PREVIEW
                                   ? 0
                                   : bytes[20] | bytes[21] << 8 | bytes[22] << 16 |
                                         static_cast<uint32_t>(bytes[23]) << 24;
        FUZZ_CHECK(start <= size - 4, "no section in %s", r.name.c_str());
        memcpy(r.firstBytes, bytes + start, 4);
    }
}

bool sameInfo(const ImageInfo &a, const ImageInfo &b) {
    return a.format == b.format && a.width == b.width && a.height == b.height &&
           a.bitsPerPixel == b.bitsPerPixel && a.imageSize == b.imageSize;
}

struct Run {
    bool processWide;
};

// One step of thread `thread`.
void step(const Run &run, int thread, uint8_t byte) {
    const int kind = byte & 7;
    if (kind == 7) {
        for (int i = 0; i < (byte >> 5) + 1; ++i)
            std::this_thread::yield();
        return;
    }
    const bool preview = kind == 0 || kind == 1 || kind == 4 || kind == 6;
    const Reference &ref = references()[preview ? 1 + ((byte >> 3) & 3) % 3 : 0];
    const char *name = ref.name.c_str();
    int32_t result;
    if (kind == 0 || kind == 2) {
        ImageInfo info;
        result = identifyByName(name, &info);
        if (result == RC_OK)
            FUZZ_CHECK(sameInfo(info, ref.info),
                       "thread %d: fltInfo of %s described another picture", thread, name);
        else
            FUZZ_CHECK(preview && run.processWide && result == RC_NOT_RECOGNIZED,
                       "thread %d: fltInfo of %s answered %d", thread, name, result);
    } else {
        Sink sink;
        if (kind == 4 || kind == 5) {
            sink.work = Sink::OWN_FILE;
            sink.ownFile = "mem:threads-own-" + std::to_string(thread);
            kctlMemFileRemove(sink.ownFile.c_str());
        } else if (kind == 6) {
            sink.work = Sink::OPEN_LOADED;
            sink.loaded = name;
            sink.expectedStart = ref.firstBytes;
        }
        result = load(name, &sink);
        if (result == RC_OK) {
            FUZZ_CHECK(sink.rows == ref.rows, "thread %d: fltLoad of %s delivered other rows",
                       thread, name);
        } else {
            FUZZ_CHECK(preview && run.processWide && result == RC_BAD_FORMAT,
                       "thread %d: fltLoad of %s answered %d", thread, name, result);
            FUZZ_CHECK(sink.rows.empty(), "thread %d: a refused load delivered rows", thread);
        }
        if (sink.work == Sink::OWN_FILE) {
            FUZZ_CHECK(vxtest::memFileHoldsRows(sink.ownFile.c_str(), sink.rows),
                       "thread %d: the rowSink's own file does not hold its rows", thread);
            kctlMemFileRemove(sink.ownFile.c_str());
        }
    }
    if (!run.processWide)
        FUZZ_CHECK(kctlRoutinesAreOwn() == 1, "thread %d: routines left exchanged after a call",
                   thread);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    fuzzrun::attachModuleOnce();
    kctlReset();
    makeReferences();

    static const int32_t pauses[4] = {0, 0, 10, 50};
    Run run;
    run.processWide = (data[0] & 1) != 0;
    const int threads = (data[1] & 3) == 0 ? 2 : 1 + (data[1] & 3);
    std::vector<std::vector<uint8_t>> steps(threads);
    const size_t count = size - 2 < static_cast<size_t>(kMostSteps) ? size - 2 : kMostSteps;
    for (size_t i = 0; i < count; ++i)
        steps[i % threads].push_back(data[2 + i]);

    fuzzrun::RunLedger ledger;
    kctlProcessWideExchange(run.processWide ? 1 : 0);
    kctlSlowExchange(pauses[(data[0] >> 1) & 3]);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ready++;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (uint8_t byte : steps[t])
                step(run, t, byte);
            // A thread of the program's own gets no thread detach from the
            // platform; this is the one it would get.
            DllMain(nullptr, DLL_REASON_THREAD_DETACH, nullptr);
        });
    }
    for (std::thread &w : workers)
        w.join();
    FUZZ_CHECK(kctlRoutinesAreOwn() == 1,
               "the kernel's routines are not its own after the threads");
    kctlSlowExchange(0);
    kctlProcessWideExchange(0);
    // Every step is bounded: a preview load makes a few thousand calls.
    ledger.close(0, 0, 20000 * static_cast<int64_t>(count) + 1000, "the threads");
    return 0;
}
