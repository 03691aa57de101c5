// fltLoad on any bytes as a file, with a host whose getInfo answers what
// fltInfo answered for the file, or lies about it, and with a kernel or a
// rowSink that fails where the input says.
//
// Input: a fault plan (fuzz/faults.h: an allocation, the open, reads that
// end, fail or fall short at a position, or rowSink answering otherwise at
// a row), then four bytes of what getInfo answers (see readLie), then seven
// bytes of host set-up: bytes 0-1 the readBufferSize (little-endian, 0
// included), byte 2 the bitmap's state on entry (bit 0: geometry already
// made; bits 1-2: orderMode 0, 1, 5 or -1; bit 3: a palette of 5 entries
// already in use; bits 4-5: bitsPerPixel 0, 8, 24 or 1), bytes 3-6 the
// bitmap's width (little-endian), which counts when its geometry is already
// made. The rest is the file.
//
// The loader works from its own scan of the file, whatever getInfo said
// beyond the format code. Every row a format-16 load hands over is compared
// with the row that the sample text behind the image statement gives,
// decoded here by the rules of that text; a load may stop early only where
// the text, as far as the fault lets it be read, runs out, or where a read
// failed or rowSink said stop.
//
// With VX_FUZZ_ROW_DIGESTS naming a file, each run appends one line to it:
// a hash of the input, the load's answer, the rows delivered and a hash of
// their bytes; VX_FUZZ_FILL_BYTE (a number, 0 to 255) sets every byte of
// each block the kernel hands out. fuzz/gate.sh replays the inputs twice,
// the kernel and the C library's allocator (AddressSanitizer's
// malloc_fill_byte) filling new memory with another byte each time, and
// compares the two files: a row that holds a byte nobody wrote differs
// between them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

// Under valgrind's memcheck (fuzz/memcheck.sh) every row handed over is
// checked byte for byte; elsewhere the check is nothing.
#if defined(__linux__) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif
#ifndef VALGRIND_CHECK_MEM_IS_DEFINED
#define VALGRIND_CHECK_MEM_IS_DEFINED(address, size) ((void)(address), (void)(size))
#endif

#include "fuzz/description_checks.h"
#include "fuzz/faults.h"
#include "fuzz/host_callbacks.h"
#include "fuzz/run_ledger.h"
#include "sample_digit.h"
#include "fuzz/scan_allocations.h"
#include "fuzz/tiff_mutator.h"
#include "kernel_control.h"
#include "module/identify.h"
#include "module/kernel.h"
#include "preview/binary_header.h"
#include "raster/load_refusals.h"
#include "raster/row_layout.h"
#include "tests/support/load_request.h"

namespace {

const char kInputName[] = "mem:load-input";
const char kCutName[] = "mem:load-cut";  // the input as far as a fault lets it be read
enum {
    LIE_BYTES = 4,
    HOST_BYTES = 7,
    SET_UP_BYTES = fuzzrun::FAULT_BYTES + LIE_BYTES + HOST_BYTES
};

// What getInfo answers: byte 0, low three bits: 0 (and 6, 7) the truth, 1
// another format code, 2 a failure, 3 another width, 4 another height, 5
// another depth; its high five bits pick the code, the failure or, for the
// sizes with bit 7 set, an extreme value; bytes 1-3 the other size,
// little-endian and signed.
struct Lie {
    enum Kind { TRUTH, FORMAT, FAILURE, WIDTH, HEIGHT, DEPTH } kind;
    uint8_t pick;
    int32_t value;
};

Lie readLie(const uint8_t *bytes) {
    Lie lie;
    const uint8_t mode = bytes[0] & 7;
    lie.kind = mode <= Lie::DEPTH ? static_cast<Lie::Kind>(mode) : Lie::TRUTH;
    lie.pick = static_cast<uint8_t>(bytes[0] >> 3);
    const uint32_t raw =
        bytes[1] | static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]) << 16;
    lie.value = static_cast<int32_t>(raw << 8) >> 8;
    if (lie.pick & 16) {
        static const int32_t extremes[8] = {INT32_MAX, INT32_MIN, 536870908, 536870907,
                                            0,         -1,        1,         65536};
        lie.value = extremes[raw & 7];
    }
    return lie;
}

// The answer getInfo gives for a file that fltInfo answered `result` for
// with `info`.
int32_t tellLie(const Lie &lie, int32_t result, ImageInfo *info) {
    static const int32_t formats[16] = {16, 63,        0,         15, 17, 62, 64, -1,
                                        1,  INT32_MAX, INT32_MIN, 32, 48, 8,  24, 4};
    switch (lie.kind) {
    case Lie::TRUTH:
        return result == RC_OK ? 1 : 0;
    case Lie::FORMAT:
        info->format = formats[lie.pick & 15];
        return 1;
    case Lie::FAILURE:
        return fuzzrun::failingAnswer(lie.pick & 15);
    case Lie::WIDTH:
        info->width = lie.value;
        return 1;
    case Lie::HEIGHT:
        info->height = lie.value;
        return 1;
    case Lie::DEPTH:
        info->bitsPerPixel = lie.value;
        return 1;
    }
    return 1;
}

// The sample text from a position on, decoded row by row.
class SampleText {
public:
    SampleText(const uint8_t *file, size_t size, size_t from)
        : file_(file), size_(size), at_(from) {}
    // False when the text ends before the row is complete.
    bool nextRow(uint8_t *row, int64_t rowBytes) {
        for (int64_t digit = 0; digit < 2 * rowBytes;) {
            if (at_ >= size_)
                return false;
            const uint8_t byte = file_[at_++];
            const int digitValue = sampleDigit(byte);
            if (digitValue < 0)
                continue;  // no digit: skipped, as readhexstring skips it
            const uint8_t v = static_cast<uint8_t>(digitValue);
            if (digit % 2 == 0)
                row[digit / 2] = static_cast<uint8_t>(v << 4);
            else
                row[digit / 2] |= v;
            ++digit;
        }
        return true;
    }

private:
    const uint8_t *file_;
    size_t size_;
    size_t at_;
};

// FNV-1a, 64 bits: the same bytes give the same line on every run.
uint64_t hashBytes(uint64_t hash, const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
const uint64_t kHashStart = 0xcbf29ce484222325ull;

struct Host {
    Bitmap bitmap;
    size_t fileSize;
    int32_t format;    // the description fltInfo gave the harness
    int64_t rowBytes;  // of that description, -1 when it has no layout
    int64_t height;
    SampleText *samples;  // format 16 only
    std::vector<uint8_t> expected;
    int64_t rows;
    int32_t getInfoCalls;
    int32_t told;  // what getInfo answers, and its description
    ImageInfo description;
    int64_t sinkFailsAt;  // the row (from 1) at which rowSink answers sinkAnswer; 0: none
    int32_t sinkAnswer;
    int64_t deliveredBytes;  // of a row, as the description the module gave says; -1: unknown
    uint64_t rowHash;        // of every delivered row's bytes
};

// One line for the input in the file VX_FUZZ_ROW_DIGESTS names, if any;
// every input gets one, so that line n is the n-th input of a replay.
void writeRowDigest(const uint8_t *data, size_t size, int32_t result, int64_t rows,
                    uint64_t rowHash) {
    static const char *path = getenv("VX_FUZZ_ROW_DIGESTS");
    if (path == nullptr || *path == 0)
        return;
    FILE *out = fopen(path, "a");
    FUZZ_CHECK(out != nullptr, "cannot append to %s", path);
    fprintf(out, "%016llx %d %lld %016llx\n",
            static_cast<unsigned long long>(hashBytes(kHashStart, data, size)), result,
            static_cast<long long>(rows), static_cast<unsigned long long>(rowHash));
    fclose(out);
}

Host *currentHost;

// fltInfo, or with samples its work as the loader runs it (the same answer
// and what the image statement says of its samples).
int32_t identify(const char *name, ImageInfo *info, int32_t *position,
                 ImageSamples *samples = nullptr) {
    memset(info, fuzzrun::INFO_FILL, sizeof *info);
    int32_t handle = krnOpen(name, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0, "the harness could not open its input");
    InfoRequest request = {0, handle, info};
    int32_t result =
        samples != nullptr ? identifyWithSamples(&request, samples) : fltInfo(&request);
    if (position != nullptr)
        *position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    return result;
}

int32_t VX_CALL getInfo(const char *fileName, ImageInfo *info) {
    FUZZ_CHECK(strcmp(fileName, kInputName) == 0, "getInfo asked about another file");
    // fltInfo's answer, made once by the harness before the load.
    Host *host = currentHost;
    host->getInfoCalls++;
    fuzzhost::onGetInfo();
    *info = host->description;
    return host->told;
}

int32_t VX_CALL rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    Host *host = currentHost;
    FUZZ_CHECK(bitmap == &host->bitmap && data == reinterpret_cast<HostWord>(host),
               "rowSink called with another bitmap or rowSinkData");
    FUZZ_CHECK(lineCount == 1, "rowSink called with %d lines", lineCount);
    host->rows++;
    FUZZ_CHECK(host->rows <= host->height, "row %lld of a picture of %lld rows",
               static_cast<long long>(host->rows), static_cast<long long>(host->height));
    // The module's own loader takes two digits of text for every byte of a
    // row. The TIFF filter's rows are libtiff's, and libtiff reads a file
    // whose strip offsets it cannot take as strips all at offset 0: a few
    // hundred bytes then give the whole height. A preview's rows are bounded
    // by its height alone.
    FUZZ_CHECK(host->format != FORMAT_EPS_RASTER ||
                   host->rows <= 8 * static_cast<int64_t>(host->fileSize) + 1024,
               "%lld rows from a file of %zu bytes", static_cast<long long>(host->rows),
               host->fileSize);
    if (host->deliveredBytes > 0)
        VALGRIND_CHECK_MEM_IS_DEFINED(row, static_cast<size_t>(host->deliveredBytes));
    if (host->deliveredBytes > 0)
        host->rowHash =
            hashBytes(host->rowHash, row, static_cast<size_t>(host->deliveredBytes));
    if (host->rowBytes < 0)
        return host->rows == host->sinkFailsAt ? host->sinkAnswer : 1;
    // Every byte of the row is read, so that a row buffer shorter than the
    // row shows up under the sanitizers.
    uint8_t sum = 0;
    for (int64_t i = 0; i < host->rowBytes; ++i)
        sum = static_cast<uint8_t>(sum + row[i]);
    (void)sum;
    if (host->samples != nullptr) {
        FUZZ_CHECK(host->samples->nextRow(host->expected.data(), host->rowBytes),
                   "row %lld delivered where the sample text has run out: a made-up row",
                   static_cast<long long>(host->rows));
        FUZZ_CHECK(memcmp(row, host->expected.data(), static_cast<size_t>(host->rowBytes)) == 0,
                   "row %lld differs from the sample text", static_cast<long long>(host->rows));
    }
    fuzzhost::onRow(host->rows);
    return host->rows == host->sinkFailsAt ? host->sinkAnswer : 1;
}

void prepareBitmap(Bitmap *bitmap, uint8_t options, int32_t width) {
    memset(bitmap, 0x3C, sizeof *bitmap);
    static const int32_t orderModes[4] = {0, 1, 5, -1};
    static const int32_t depths[4] = {0, 8, 24, 1};
    bitmap->flags = (options & 1) ? BITMAP_FLAG_GEOMETRY_SET : 0;
    bitmap->orderMode = orderModes[(options >> 1) & 3];
    bitmap->paletteCount = (options & 8) ? 5 : 0;
    bitmap->bitsPerPixel = depths[(options >> 4) & 3];
    bitmap->width = width;
    bitmap->height = 1;
    bitmap->sourceFormat = 0;
    bitmap->rowOrder = 2;
}

// The kernel's bitmap services as the load used them.
void checkBitmapCalls(const Bitmap &bitmap, const Bitmap &before, const ImageInfo &info) {
    KctlBitmapCalls calls;
    kctlBitmapCalls(&calls);
    if (before.flags & BITMAP_FLAG_GEOMETRY_SET) {
        FUZZ_CHECK(calls.initCount == 0, "krnInitBitmap on a bitmap whose geometry was made");
    } else {
        FUZZ_CHECK(calls.initCount == 1 && calls.initBitmap == &bitmap &&
                       calls.initWidth == info.width && calls.initHeight == info.height &&
                       calls.initBitsPerPixel == info.bitsPerPixel,
                   "krnInitBitmap called %d times, last with %d x %d at %d bits", calls.initCount,
                   calls.initWidth, calls.initHeight, calls.initBitsPerPixel);
    }
    int32_t told = bitmap.paletteCount > 0 ? 1 : 0;
    FUZZ_CHECK(calls.paletteChangedCount == told,
               "krnPaletteChanged called %d times with %d entries", calls.paletteChangedCount,
               bitmap.paletteCount);
}

void checkPreparedBitmap(const Bitmap &bitmap, const Bitmap &before, int32_t depth) {
    FUZZ_CHECK(bitmap.sourceFormat == FORMAT_EPS_RASTER && bitmap.rowOrder == 0,
               "a loaded bitmap with sourceFormat %d and rowOrder %d", bitmap.sourceFormat,
               bitmap.rowOrder);
    FUZZ_CHECK(bitmap.flags & BITMAP_FLAG_FILTER_OWNED, "a loaded bitmap without flag 0x800");
    int32_t mode = before.orderMode == 1 ? 1 : 0;
    FUZZ_CHECK(bitmap.orderMode == mode, "orderMode %d became %d", before.orderMode,
               bitmap.orderMode);
    FUZZ_CHECK(bitmap.infoHeader.biBitCount == static_cast<uint16_t>(before.bitsPerPixel) &&
                   bitmap.infoHeader.biSize == 40,
               "infoHeader biBitCount %u for an entry depth of %d", bitmap.infoHeader.biBitCount,
               before.bitsPerPixel);
    // A depth with a palette gets the loader's table's; the others keep theirs.
    const DepthLayout *layout = depthLayout(depth);
    int32_t palette =
        layout != nullptr && layout->paletteSize > 0 ? layout->paletteSize : before.paletteCount;
    FUZZ_CHECK(bitmap.paletteCount == palette, "paletteCount %d at %d bits", bitmap.paletteCount,
               depth);
    for (int32_t i = 0; i < 256; ++i)
        FUZZ_CHECK(bitmap.palette[i].rgbReserved == before.palette[i].rgbReserved,
                   "palette entry %d: rgbReserved written", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < SET_UP_BYTES) {
        writeRowDigest(data, size, 0, 0, kHashStart);
        return 0;
    }
    fuzzrun::attachModuleOnce();
    kctlReset();
    static const char *fill = getenv("VX_FUZZ_FILL_BYTE");
    if (fill != nullptr && *fill != 0)
        kctlFillNewBlocks(static_cast<int32_t>(strtol(fill, nullptr, 0)));
    using namespace fuzzrun;
    const uint8_t *hostBytes = data + FAULT_BYTES + LIE_BYTES;
    const FaultPlan plan = fuzzhost::planFor(
        hostBytes[2],
        readFaultPlan(data, faultBit(FAULT_ALLOCATION) | faultBit(FAULT_OPEN) |
                                faultBit(FAULT_READS_END) | faultBit(FAULT_READS_FAIL) |
                                faultBit(FAULT_READ_SHORT) | faultBit(FAULT_HOST)));
    const Lie lie = readLie(data + FAULT_BYTES);
    const uint8_t *file = data + SET_UP_BYTES;
    const size_t fileSize = fuzzhost::fileBytes(hostBytes[2], size - SET_UP_BYTES);
    kctlMemFileView(kInputName, file, static_cast<uint32_t>(fileSize));
    uint32_t readBufferSize = hostBytes[0] | static_cast<uint32_t>(hostBytes[1]) << 8;
    int32_t bitmapWidth = static_cast<int32_t>(
        hostBytes[3] | static_cast<uint32_t>(hostBytes[4]) << 8 |
        static_cast<uint32_t>(hostBytes[5]) << 16 | static_cast<uint32_t>(hostBytes[6]) << 24);
    ReadFault readFault;
    if (plan.kind == FAULT_READS_END || plan.kind == FAULT_READS_FAIL ||
        plan.kind == FAULT_READ_SHORT) {
        readFault.kind = plan.kind;
        readFault.position = plan.at;
    }
    // What the loader can read of the file: reads that end or fail at a
    // position leave it the bytes before it, like a file cut there. Its
    // scan reads a byte at a time but for the probe of the first 30 bytes,
    // which a read falling short inside them leaves with the bytes it got.
    size_t seen = bytesBeforeFault(readFault, fileSize);
    if (readFault.kind == FAULT_READ_SHORT && readFault.position > 0 &&
        readFault.position < EPS_BINARY_HEADER_SIZE)
        seen = readFault.position < fileSize ? readFault.position : fileSize;

    RunLedger ledger;
    // Three scans (the harness's of the file and of what the loader sees,
    // and the loader's own) at up to three calls a byte, then at most one
    // read a byte for the samples, and a pass of the plain reader.
    const int64_t perByte = 20;
    ReadGuard *guard = new ReadGuard(perByte * static_cast<int64_t>(size) + 8192, "fltLoad");
    Host host;
    host.fileSize = fileSize;
    host.rows = 0;
    host.getInfoCalls = 0;
    host.samples = nullptr;
    host.sinkFailsAt = plan.kind == FAULT_HOST ? static_cast<int64_t>(plan.at) + 1 : 0;
    host.sinkAnswer = failingAnswer(plan.variant);
    host.rowHash = kHashStart;
    prepareBitmap(&host.bitmap, hostBytes[2], bitmapWidth);
    const Bitmap before = host.bitmap;

    // What a truthful host would say, and what this one says.
    ImageInfo described;
    const int32_t identified = identify(kInputName, &described, nullptr);
    host.description = described;
    host.told = tellLie(lie, identified, &host.description);
    const int32_t format = host.told == 1 ? host.description.format : 0;

    // The file as the loader's own scan will find it.
    ImageInfo info;
    ImageSamples statementSamples = {1, 0};
    int32_t position = 0;
    kctlMemFileView(kCutName, file, static_cast<uint32_t>(seen));
    const int32_t found = identify(kCutName, &info, &position, &statementSamples);
    kctlMemFileRemove(kCutName);
    const bool raster =
        format == FORMAT_EPS_RASTER && found == RC_OK && info.format == FORMAT_EPS_RASTER;
    host.format = format;
    host.rowBytes = raster ? rowBytesFor(info.bitsPerPixel, info.width) : -1;
    host.height = found == RC_OK ? info.height : 0;
    // The bytes of a row the module hands over: the hex loader's by its
    // own scan; the TIFF filter's by the picture's description, where the
    // file as a fault leaves it and the whole file describe the same rows.
    host.deliveredBytes = host.rowBytes;
    if (found == RC_OK && info.format == FORMAT_EPS_TIFF_PREVIEW && identified == RC_OK &&
        described.width == info.width && described.bitsPerPixel == info.bitsPerPixel)
        host.deliveredBytes = rowBytesFor(info.bitsPerPixel, info.width);
    if (host.deliveredBytes > (1 << 26))
        host.deliveredBytes = -1;
    SampleText samples(file, seen, position > 0 ? static_cast<size_t>(position) : 0);
    if (raster && host.rowBytes > 0) {
        host.samples = &samples;
        // Widths the loader refuses never reach a row.
        if (host.rowBytes <= (1 << 26))
            host.expected.resize(static_cast<size_t>(host.rowBytes));
        else
            host.rowBytes = -1, host.samples = nullptr;
    }

    // The TIFF filter's reads are libtiff's: a strip or tile at a time, each
    // with at least one pixel of the picture and a seek in front. libtiff
    // takes a file whose strip offsets it cannot read as strips all at
    // offset 0, so a few hundred bytes may make the whole picture: a
    // preview's share of the work is bounded by its pixels, not its bytes.
    int64_t previewWork = 0;
    if (format == FORMAT_EPS_TIFF_PREVIEW && found == RC_OK &&
        info.format == FORMAT_EPS_TIFF_PREVIEW && info.width > 0 && info.height > 0)
        previewWork =
            4 * std::min<int64_t>(static_cast<int64_t>(info.width) * info.height, int64_t(1) << 40);
    guard->allow(previewWork);

    LoadRequest request =
        vxtest::loadRequest(kInputName, &host.bitmap, rowSink, reinterpret_cast<HostWord>(&host),
                            getInfo, readBufferSize);
    currentHost = &host;
    fuzzhost::begin(hostBytes[2], file + fileSize, data + size, format);
    if (plan.kind == FAULT_ALLOCATION)
        kctlFailAllocation(static_cast<int32_t>(plan.at));
    if (plan.kind == FAULT_OPEN)
        kctlFailOpen(static_cast<int32_t>(plan.at));
    const int32_t allocationsBefore = kctlAllocationCount();
    guard->setFault(readFault);
    const int32_t result = fltLoad(&request);
    guard->clearFault();
    fuzzhost::finish();
    const int32_t allocations = kctlAllocationCount() - allocationsBefore;
    const uint32_t lastAllocation = kctlLastAllocSize();
    kctlFailAllocation(0);
    kctlFailOpen(0);
    currentHost = nullptr;

    FUZZ_CHECK(host.getInfoCalls == 1, "getInfo called %d times", host.getInfoCalls);
    guard->checkRoutinesOwn("fltLoad");
    KctlBitmapCalls bitmapCalls;
    kctlBitmapCalls(&bitmapCalls);
    const bool untouched = memcmp(&host.bitmap, &before, sizeof before) == 0 &&
                           bitmapCalls.initCount == 0 && bitmapCalls.paletteChangedCount == 0;
    const bool sinkFailed = host.sinkFailsAt > 0 && host.rows == host.sinkFailsAt;
    const bool allocationFailed =
        plan.kind == FAULT_ALLOCATION && allocations >= static_cast<int32_t>(plan.at);
    const bool openFailed = plan.kind == FAULT_OPEN && plan.at == 1;
    // The loader's refusals and their order are its own (raster/load_refusals.h).
    RowLayout layout;
    const bool refused = raster && refusesDescription(&info, &statementSamples, &before, &layout);
    if (sinkFailed)
        FUZZ_CHECK(result == host.sinkAnswer,
                   "rowSink answered %d at row %lld, yet fltLoad answered %d", host.sinkAnswer,
                   static_cast<long long>(host.rows), result);

    if (host.told != 1 || (format != FORMAT_EPS_RASTER && format != FORMAT_EPS_TIFF_PREVIEW)) {
        FUZZ_CHECK(result == RC_BAD_FORMAT,
                   "getInfo answered %d with format %d, yet fltLoad answered %d", host.told, format,
                   result);
        FUZZ_CHECK(host.rows == 0 && untouched,
                   "a load refused by its description changed the bitmap");
    } else if (format == FORMAT_EPS_RASTER && refusesReadBufferSize(readBufferSize)) {
        // Refused before the file is opened, so an open fault never shows.
        // The loader takes no block then; a scripted getInfo's own work
        // (host-callback mode) may take some of its own.
        const bool scripted = (hostBytes[2] & fuzzhost::MODE_BIT) != 0;
        FUZZ_CHECK(result == RC_BAD_FORMAT && host.rows == 0 && untouched &&
                       (scripted || allocations == 0),
                   "readBufferSize %u, yet fltLoad answered %d after %lld rows and %d allocations",
                   readBufferSize, result, static_cast<long long>(host.rows), allocations);
    } else if (openFailed && format == FORMAT_EPS_RASTER) {
        FUZZ_CHECK(result == RC_OPEN_FAILED && host.rows == 0 && untouched,
                   "the open failed, yet fltLoad answered %d after %lld rows", result,
                   static_cast<long long>(host.rows));
    } else if (format == FORMAT_EPS_TIFF_PREVIEW) {
        if (openFailed)
            FUZZ_CHECK(result == RC_OPEN_FAILED, "the open failed, yet fltLoad answered %d",
                       result);
        // The sibling's answer is its own; a complete load is complete.
        if (result == RC_OK && found == RC_OK && info.format == FORMAT_EPS_TIFF_PREVIEW)
            FUZZ_CHECK(host.rows == host.height, "RC_OK from the sibling after %lld of %lld rows",
                       static_cast<long long>(host.rows), static_cast<long long>(host.height));
    } else if (allocationFailed && result == RC_OUT_OF_MEMORY) {
        // The scan's statement buffer or a definition's text, the read
        // buffer or the row; none of them leaves a row delivered. The row
        // buffer follows the bitmap as krnInitBitmap left it: the picture's
        // width, or the bitmap's own as well when its geometry was kept.
        const int32_t nth = static_cast<int32_t>(plan.at);
        FUZZ_CHECK(allocations == nth, "RC_OUT_OF_MEMORY from allocation %d, yet %d were made", nth,
                   allocations);
        FUZZ_CHECK(host.rows == 0, "RC_OUT_OF_MEMORY after %lld rows",
                   static_cast<long long>(host.rows));
        const int32_t bitmapWidth =
            (before.flags & BITMAP_FLAG_GEOMETRY_SET) ? before.width : info.width;
        const bool buffer =
            raster && !refused &&
            (lastAllocation == readBufferSize ||
             lastAllocation == rowBufferBytes(rowBufferWidth(bitmapWidth, info.width)));
        FUZZ_CHECK(buffer || mayBeRuleAllocation(kInputName, nth, lastAllocation),
                   "RC_OUT_OF_MEMORY when allocation %d (%u bytes) failed", nth, lastAllocation);
    } else if (!raster) {
        FUZZ_CHECK(
            result == RC_BAD_FORMAT || (result == RC_OUT_OF_MEMORY && found == RC_OUT_OF_MEMORY),
            "the file is no hex raster to its own scan (%d, format %d), yet fltLoad answered %d",
            found, info.format, result);
        FUZZ_CHECK(host.rows == 0 && untouched, "a load of no hex raster changed the bitmap");
    } else if (sinkFailed) {
        // The answer is rowSink's, checked above.
        checkPreparedBitmap(host.bitmap, before, info.bitsPerPixel);
        checkBitmapCalls(host.bitmap, before, info);
    } else {
        FUZZ_CHECK(result == RC_OK || result == RC_SHORT_READ || result == RC_BAD_FORMAT ||
                       result == RC_OUT_OF_MEMORY,
                   "fltLoad answered %d for a hex raster", result);
        FUZZ_CHECK(result != RC_OUT_OF_MEMORY || allocationFailed,
                   "RC_OUT_OF_MEMORY without a failed allocation");
        FUZZ_CHECK(result == RC_BAD_FORMAT || !refused,
                   "fltLoad answered %d for a description the loader refuses (%d x %d at %d bits, "
                   "bitmap width %d)",
                   result, info.width, info.height, info.bitsPerPixel, before.width);
        if (result == RC_BAD_FORMAT) {
            FUZZ_CHECK(host.rows == 0, "RC_BAD_FORMAT after %lld rows",
                       static_cast<long long>(host.rows));
            FUZZ_CHECK(untouched, "RC_BAD_FORMAT with the bitmap changed or the kernel told of it");
            FUZZ_CHECK(refused,
                       "RC_BAD_FORMAT for a loadable description (%d x %d at %d bits, "
                       "readBufferSize %u)",
                       info.width, info.height, info.bitsPerPixel, readBufferSize);
        } else if (result == RC_OK || result == RC_SHORT_READ) {
            checkPreparedBitmap(host.bitmap, before, info.bitsPerPixel);
            checkBitmapCalls(host.bitmap, before, info);
            if (host.samples != nullptr) {
                bool complete = host.rows == host.height;
                FUZZ_CHECK(complete == (result == RC_OK), "%s after %lld of %lld rows",
                           result == RC_OK ? "RC_OK" : "RC_SHORT_READ",
                           static_cast<long long>(host.rows), static_cast<long long>(host.height));
                // Reads that fail or fall short may end a load before the
                // text does.
                if (!complete && readFault.kind != FAULT_READS_FAIL &&
                    readFault.kind != FAULT_READ_SHORT)
                    FUZZ_CHECK(!samples.nextRow(host.expected.data(), host.rowBytes),
                               "RC_SHORT_READ after %lld rows, yet the text holds the next row",
                               static_cast<long long>(host.rows));
            }
        }
    }
    writeRowDigest(data, size, result, host.rows, host.rowHash);
    delete guard;
    ledger.close(size, perByte, 8192 + previewWork, "fltLoad");
    kctlMemFileRemove(kInputName);
    return 0;
}

VX_TIFF_AWARE_MUTATOR(SET_UP_BYTES)
