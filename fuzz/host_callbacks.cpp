/*
 * Turns bytes of the fuzz input into extra file and module calls made from inside a load's own
 * callbacks, and checks each against what is known beforehand. begin prepares the files and stores
 * the script, onGetInfo and onRow each hand one script byte to work, and finish compares the
 * host's own file with the copy kept in memory. They share the one static mode, so begin has to
 * come before the load and finish after it. The preview's expected rows and size are kept from one
 * run to the next.
 */
#include "fuzz/host_callbacks.h"

#include <string.h>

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
#include "tests/support/test_host.h"

namespace fuzzhost {

namespace {

typedef std::vector<uint8_t> Row;

const char kOwnName[] = "mem:host-own.bin";
const char kPlainName[] = "mem:host-plain.eps";
const char kPreviewName[] = "mem:host-preview.eps";
const char kSavedName[] = "mem:host-saved.eps";
// A 4 x 2 picture at 8 bits: each line of hex digits is one row, so 00102030 becomes the first
// entry of kPlainRows. A change here needs the same change there and in the size that work checks.
const char kPlainEps[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                         "4 2 8 [4 0 0 -2 0 2] {currentfile picstr readhexstring pop} image\r\n"
                         "00102030\r\nA0B0C0FF\r\nshowpage\r\n";
const std::vector<Row> kPlainRows = {{0x00, 0x10, 0x20, 0x30}, {0xA0, 0xB0, 0xC0, 0xFF}};

// One run's state. The script starts as zeros, and a zero byte means no work, so a short script
// needs no special case.
struct Mode {
    bool on = false;
    uint8_t script[SCRIPT_BYTES] = {};
    int32_t toldFormat = 0;
    std::string own;  // what the host's own file should hold
    // Set once the file has been opened, so that finish can tell a file never created from one
    // created and still empty.
    bool ownMade = false;
};
// Needs no lock: the thread that work starts does not touch it, and is joined before the callback
// returns.
Mode mode;

// The preview's rows as one load alone gives them, made once.
std::vector<Row> previewRows;
ImageInfo previewInfo;

// The getInfo of the nested loads. It tells only the format, chosen by name; the other fields stay
// zero.
int32_t VX_CALL describe(const char *fileName, ImageInfo *info) {
    memset(info, 0, sizeof *info);
    info->format =
        strcmp(fileName, kPreviewName) == 0 ? FORMAT_EPS_TIFF_PREVIEW : FORMAT_EPS_RASTER;
    return 1;
}

int32_t VX_CALL collect(Bitmap *bitmap, const uint8_t *row, int32_t, HostWord data) {
    vxtest::keepRow(reinterpret_cast<std::vector<Row> *>(data), bitmap, row);
    return 1;
}

using fuzzrun::identifyByName;

// One nested load. The rows vector travels to collect as the host's data word, so it and the
// bitmap must outlive the fltLoad call, as they do here.
int32_t load(const char *name, std::vector<Row> *rows) {
    Bitmap bitmap = {};
    LoadRequest request = vxtest::loadRequest(name, &bitmap, collect,
                                              reinterpret_cast<HostWord>(rows), describe, 512);
    return fltLoad(&request);
}

void makeFiles() {
    kctlMemFileSet(kPlainName, kPlainEps, sizeof kPlainEps - 1);
    // Filled by the last step below, previewRows also serves as the mark that the preview is
    // ready.
    if (!previewRows.empty())
        return;
    const std::string bytes = vxtest::readFile(vxtest::fixturePath("tiff/mono1_tiff4.eps"));
    FUZZ_CHECK(bytes.size() > 30, "the preview fixture is missing");
    kctlMemFileSet(kPreviewName, bytes.data(), static_cast<uint32_t>(bytes.size()));
    FUZZ_CHECK(identifyByName(kPreviewName, &previewInfo) == RC_OK,
               "the preview is not recognised");
    FUZZ_CHECK(load(kPreviewName, &previewRows) == RC_OK && !previewRows.empty(),
               "the preview does not load");
}

// Expects the same answer wherever it is called, since PostScript text needs no delegation.
void plainRound(const char *where) {
    std::vector<Row> rows;
    const int32_t result = load(kPlainName, &rows);
    FUZZ_CHECK(result == RC_OK && rows == kPlainRows,
               "%s: fltLoad of PostScript text answered %d with %zu rows", where, result,
               rows.size());
}

// Inside a format-63 load's rowSink a delegation runs on this thread, and a
// second one is refused; anywhere else the preview works.
void previewRound(bool insideDelegation, const char *where) {
    ImageInfo info;
    const int32_t identified = identifyByName(kPreviewName, &info);
    std::vector<Row> rows;
    const int32_t loaded = load(kPreviewName, &rows);
    if (insideDelegation) {
        // The refusal differs by entry point: fltInfo does not recognise the file, fltLoad calls
        // the format bad, and no row may have reached collect.
        FUZZ_CHECK(identified == RC_NOT_RECOGNIZED && loaded == RC_BAD_FORMAT && rows.empty(),
                   "%s: a preview inside a delegation answered %d and %d", where, identified,
                   loaded);
        return;
    }
    FUZZ_CHECK(identified == RC_OK && info.width == previewInfo.width &&
                   info.height == previewInfo.height && info.format == FORMAT_EPS_TIFF_PREVIEW,
               "%s: fltInfo of the preview answered %d", where, identified);
    FUZZ_CHECK(loaded == RC_OK && rows == previewRows, "%s: fltLoad of the preview answered %d",
               where, loaded);
}

// Creates the file on first use and keeps what it holds afterwards, so bytes gather over the
// callbacks of one load. Callers seek before they read or write.
int32_t openOwn() {
    const int32_t handle =
        krnOpen(kOwnName, KRN_O_BINARY | KRN_O_CREAT | KRN_O_RDWR, KRN_MODE_WRITE);
    FUZZ_CHECK(handle >= 0, "the host could not open its own file");
    mode.ownMade = true;
    return handle;
}

void work(uint8_t byte, bool insideDelegation, const char *where) {
    const uint32_t parameter = byte >> 3;
    switch (byte & 7) {
    case 0:
        break;
    case 1: {
        const int32_t handle = openOwn();
        FUZZ_CHECK(krnSeek(handle, 0, KRN_SEEK_END) == static_cast<int32_t>(mode.own.size()),
                   "%s: the host's own file is not as long as it wrote it", where);
        // The letter follows from the length so far, so that appends differ. Script byte 0x11 is
        // work 1 with parameter 2: on an empty file it writes aaa, and the same byte again writes
        // ddd.
        const std::string bytes(parameter + 1, static_cast<char>('a' + mode.own.size() % 26));
        FUZZ_CHECK(krnWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                       static_cast<int32_t>(bytes.size()),
                   "%s: the host's write fell short", where);
        mode.own += bytes;
        FUZZ_CHECK(krnClose(handle) == 0, "%s: the host's close failed", where);
        break;
    }
    case 2: {
        const int32_t handle = openOwn();
        // An empty file has no size to wrap by, so the offset is 0 there.
        const uint32_t at =
            mode.own.empty() ? 0 : parameter % static_cast<uint32_t>(mode.own.size());
        FUZZ_CHECK(krnSeek(handle, static_cast<int32_t>(at), KRN_SEEK_SET) ==
                       static_cast<int32_t>(at),
                   "%s: the host's seek went astray", where);
        char seen[2] = {};
        const int32_t got = krnRead(handle, seen, 2);
        // Fewer than two bytes may be left. With 5 bytes and parameter 9, at is 4 and there is 1.
        const size_t there = mode.own.size() - at < 2 ? mode.own.size() - at : 2;
        FUZZ_CHECK(got == static_cast<int32_t>(there) &&
                       mode.own.compare(at, there, seen, there) == 0,
                   "%s: the host read back other bytes than it wrote", where);
        // The read moved the position, so the write needs it set back to at.
        krnSeek(handle, static_cast<int32_t>(at), KRN_SEEK_SET);
        FUZZ_CHECK(krnWrite(handle, "XY", 2) == 2, "%s: the host's write fell short", where);
        // Replaces only the bytes that were there, so the copy grows as the file does: 5 bytes
        // overwritten at 4 become 6, and an empty file becomes XY.
        mode.own.replace(at, there, "XY");
        FUZZ_CHECK(krnClose(handle) == 0, "%s: the host's close failed", where);
        break;
    }
    case 3: {
        ImageInfo info;
        const int32_t result = identifyByName(kPlainName, &info);
        FUZZ_CHECK(result == RC_OK && info.format == FORMAT_EPS_RASTER && info.width == 4 &&
                       info.height == 2,
                   "%s: fltInfo of PostScript text answered %d", where, result);
        break;
    }
    case 4:
        plainRound(where);
        break;
    case 5:
        previewRound(insideDelegation, where);
        break;
    case 6: {
        vxtest::HostPicture picture =
            vxtest::HostPicture::grey({{1, 2, 3}, {250, 251, static_cast<uint8_t>(parameter)}});
        vxtest::SaveHost saver(picture);
        const int32_t saved = saver.save(kSavedName);
        ImageInfo info;
        // -100 marks an identify that was not tried because the save had failed.
        const int32_t identified = saved == RC_OK ? identifyByName(kSavedName, &info) : -100;
        FUZZ_CHECK(saved == RC_OK && identified == RC_OK && info.width == 3 && info.height == 2 &&
                       info.bitsPerPixel == 8,
                   "%s: fltSave answered %d, fltInfo of its file %d", where, saved, identified);
        kctlMemFileRemove(kSavedName);
        break;
    }
    case 7:
        // A thread of its own lends nothing of this thread's delegation.
        std::thread([] {
            plainRound("a thread the host started");
            previewRound(false, "a thread the host started");
            // Delegating for the preview can give this thread a block of its own. The detach gives
            // it back, and has to be sent on the thread itself before it ends.
            DllMain(nullptr, DLL_REASON_THREAD_DETACH, nullptr);
        }).join();
        break;
    }
}

// The load's own bitmap calls are what the target looks at; the host's
// loads make their own, which are put out of the books again.
void workQuietly(uint8_t byte, bool insideDelegation, const char *where) {
    KctlBitmapCalls books;
    kctlBitmapCalls(&books);
    work(byte, insideDelegation, where);
    kctlPutBitmapCalls(&books);
}

}  // namespace

// With fewer than SCRIPT_BYTES bytes left, all of them are script and the file is empty: 10 bytes
// left give a file of 4, 5 give one of 0.
size_t fileBytes(uint8_t bitmapByte, size_t bytesLeft) {
    if (!(bitmapByte & MODE_BIT))
        return bytesLeft;
    return bytesLeft > SCRIPT_BYTES ? bytesLeft - SCRIPT_BYTES : 0;
}

fuzzrun::FaultPlan planFor(uint8_t bitmapByte, const fuzzrun::FaultPlan &plan) {
    if (!(bitmapByte & MODE_BIT))
        return plan;
    fuzzrun::FaultPlan none = {fuzzrun::FAULT_NONE, 0, 0};
    return none;
}

void begin(uint8_t bitmapByte, const uint8_t *script, const uint8_t *end, int32_t toldFormat) {
    // Reset before the mode bit is looked at, so that a run without the mode inherits nothing from
    // an earlier one.
    mode = Mode();
    if (!(bitmapByte & MODE_BIT))
        return;
    // Making the preview's rows is a load too, so its bitmap calls are kept out of the counts as
    // in workQuietly.
    KctlBitmapCalls books;
    kctlBitmapCalls(&books);
    makeFiles();
    kctlPutBitmapCalls(&books);
    // The file must be absent at the start, to agree with the empty copy and ownMade being false.
    kctlMemFileRemove(kOwnName);
    mode.on = true;
    const size_t given = static_cast<size_t>(end - script);
    memcpy(mode.script, script,
           given < static_cast<size_t>(SCRIPT_BYTES) ? given : static_cast<size_t>(SCRIPT_BYTES));
    mode.toldFormat = toldFormat;
}

// No delegation is running yet when getInfo is asked, even for a preview, so the preview is
// expected to work here.
void onGetInfo() {
    if (mode.on)
        workQuietly(mode.script[0], false, "getInfo");
}

// Row 0 does nothing, because script byte 0 belongs to getInfo; rows from SCRIPT_BYTES on have no
// byte. The outer load's format decides whether a delegation is running.
void onRow(int64_t row) {
    if (mode.on && row >= 1 && row < SCRIPT_BYTES)
        workQuietly(mode.script[row], mode.toldFormat == FORMAT_EPS_TIFF_PREVIEW, "rowSink");
}

// Removes only the host's own file; the plain and preview files stay. Clearing mode turns later
// callbacks into no-ops until the next begin.
void finish() {
    if (!mode.on)
        return;
    const void *data = nullptr;
    uint32_t size = 0;
    const bool there = kctlMemFileGet(kOwnName, &data, &size) == 1;
    FUZZ_CHECK(there == mode.ownMade &&
                   (!there || std::string(static_cast<const char *>(data), size) == mode.own),
               "the host's own file does not hold what it wrote (%u bytes, %zu written)", size,
               mode.own.size());
    kctlMemFileRemove(kOwnName);
    mode = Mode();
}

}  // namespace fuzzhost
