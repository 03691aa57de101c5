// fltLoad on any bytes as a file, with a host whose getInfo answers what
// fltInfo answered for the file, as a real host's description would.
//
// The input's first seven bytes set up the host: bytes 0-1 the
// readBufferSize (little-endian, 0 included), byte 2 the bitmap's state on
// entry (bit 0: geometry already made; bits 1-2: orderMode 0, 1, 5 or -1;
// bit 3: a palette of 5 entries already in use; bits 4-5: bitsPerPixel 0,
// 8, 24 or 1), bytes 3-6 the bitmap's width (little-endian), which counts
// when its geometry is already made. The rest is the file.
//
// Every row a format-16 load hands over is compared with the row that the
// sample text behind the image statement gives, decoded here by the rules
// of that text; a load may stop early only where the text runs out.
#include <string.h>

#include <vector>

#include "fuzz/description_checks.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"

namespace {

const char kInputName[] = "mem:load-input";
enum { HOST_BYTES = 7 };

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
            int8_t byte = static_cast<int8_t>(file_[at_++]);
            if (byte == ' ' || byte == '\r' || byte == '\n')
                continue;
            uint8_t v = static_cast<uint8_t>(byte >= 65 ? byte - 55 : byte - 48);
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

struct Host {
    Bitmap bitmap;
    size_t fileSize;
    int32_t format;       // the description fltInfo gave the harness
    int64_t rowBytes;     // of that description, -1 when it has no layout
    int64_t height;
    SampleText *samples;  // format 16 only
    std::vector<uint8_t> expected;
    int64_t rows;
    int32_t getInfoCalls;
    int32_t described;    // fltInfo's answer for the file, and its description
    ImageInfo description;
};

Host *currentHost;

int32_t identify(ImageInfo *info, int32_t *position) {
    memset(info, fuzzrun::INFO_FILL, sizeof *info);
    int32_t handle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0, "the harness could not open its input");
    InfoRequest request = {0, handle, info};
    int32_t result = fltInfo(&request);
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
    *info = host->description;
    return host->described == RC_OK ? 1 : 0;
}

int32_t VX_CALL rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount, HostWord data) {
    Host *host = currentHost;
    FUZZ_CHECK(bitmap == &host->bitmap && data == reinterpret_cast<HostWord>(host),
               "rowSink called with another bitmap or rowSinkData");
    FUZZ_CHECK(lineCount == 1, "rowSink called with %d lines", lineCount);
    host->rows++;
    FUZZ_CHECK(host->rows <= host->height, "row %lld of a picture of %lld rows",
               static_cast<long long>(host->rows), static_cast<long long>(host->height));
    FUZZ_CHECK(host->rows <= 8 * static_cast<int64_t>(host->fileSize) + 1024,
               "%lld rows from a file of %zu bytes", static_cast<long long>(host->rows),
               host->fileSize);
    if (host->rowBytes < 0)
        return 1;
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
    return 1;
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
    FUZZ_CHECK(calls.paletteChangedCount == told, "krnPaletteChanged called %d times with %d entries",
               calls.paletteChangedCount, bitmap.paletteCount);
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
               "infoHeader biBitCount %u for an entry depth of %d",
               bitmap.infoHeader.biBitCount, before.bitsPerPixel);
    int32_t palette = depth == 1 ? 2 : depth == 4 ? 16 : depth == 8 ? 256 : before.paletteCount;
    FUZZ_CHECK(bitmap.paletteCount == palette, "paletteCount %d at %d bits",
               bitmap.paletteCount, depth);
    for (int32_t i = 0; i < 256; ++i)
        FUZZ_CHECK(bitmap.palette[i].rgbReserved == before.palette[i].rgbReserved,
                   "palette entry %d: rgbReserved written", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < HOST_BYTES)
        return 0;
    fuzzrun::attachModuleOnce();
    kctlReset();
    const uint8_t *file = data + HOST_BYTES;
    const size_t fileSize = size - HOST_BYTES;
    kctlMemFileView(kInputName, file, static_cast<uint32_t>(fileSize));
    uint32_t readBufferSize = data[0] | static_cast<uint32_t>(data[1]) << 8;
    int32_t bitmapWidth = static_cast<int32_t>(data[3] | static_cast<uint32_t>(data[4]) << 8 |
                                               static_cast<uint32_t>(data[5]) << 16 |
                                               static_cast<uint32_t>(data[6]) << 24);

    fuzzrun::RunLedger ledger;
    // Two scans (the harness's and the loader's own) at up to three calls a
    // byte, then at most one read a byte for the samples.
    const int64_t perByte = 12;
    fuzzrun::ReadGuard *guard =
        new fuzzrun::ReadGuard(perByte * static_cast<int64_t>(size) + 8192, "fltLoad");
    Host host;
    host.fileSize = fileSize;
    host.rows = 0;
    host.getInfoCalls = 0;
    host.samples = nullptr;
    prepareBitmap(&host.bitmap, data[2], bitmapWidth);
    const Bitmap before = host.bitmap;

    ImageInfo info;
    int32_t position = 0;
    int32_t identified = identify(&info, &position);
    host.described = identified;
    host.description = info;
    host.format = identified == RC_OK ? info.format : 0;
    host.rowBytes = identified == RC_OK ? fuzzrun::rowBytesFor(info.bitsPerPixel, info.width) : -1;
    host.height = identified == RC_OK ? info.height : 0;
    SampleText samples(file, fileSize, position > 0 ? static_cast<size_t>(position) : 0);
    if (host.format == FORMAT_EPS_RASTER && host.rowBytes > 0) {
        host.samples = &samples;
        // Widths the loader refuses never reach a row.
        if (host.rowBytes <= (1 << 26))
            host.expected.resize(static_cast<size_t>(host.rowBytes));
        else
            host.rowBytes = -1, host.samples = nullptr;
    }

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = kInputName;
    request.bitmap = &host.bitmap;
    request.rowSink = rowSink;
    request.rowSinkData = reinterpret_cast<HostWord>(&host);
    request.getInfo = getInfo;
    request.readBufferSize = readBufferSize;
    currentHost = &host;
    int32_t result = fltLoad(&request);
    currentHost = nullptr;

    FUZZ_CHECK(host.getInfoCalls == 1, "getInfo called %d times", host.getInfoCalls);
    guard->checkRoutinesOwn("fltLoad");
    if (identified != RC_OK) {
        FUZZ_CHECK(result == RC_BAD_FORMAT, "getInfo failed, yet fltLoad answered %d", result);
    } else if (host.format == FORMAT_EPS_RASTER) {
        FUZZ_CHECK(result == RC_OK || result == RC_SHORT_READ || result == RC_BAD_FORMAT ||
                       result == RC_OUT_OF_MEMORY,
                   "fltLoad answered %d for a hex raster", result);
        if (result == RC_BAD_FORMAT) {
            FUZZ_CHECK(host.rows == 0, "RC_BAD_FORMAT after %lld rows",
                       static_cast<long long>(host.rows));
            FUZZ_CHECK(memcmp(&host.bitmap, &before, sizeof before) == 0,
                       "RC_BAD_FORMAT with the bitmap changed");
            KctlBitmapCalls calls;
            kctlBitmapCalls(&calls);
            FUZZ_CHECK(calls.initCount == 0 && calls.paletteChangedCount == 0,
                       "RC_BAD_FORMAT after the kernel was told about the bitmap");
            FUZZ_CHECK(readBufferSize == 0 || fuzzrun::rowBytesFor(info.bitsPerPixel, 1) < 0 ||
                           info.width > 536870907 ||
                           ((before.flags & BITMAP_FLAG_GEOMETRY_SET) &&
                            before.width > 536870907),
                       "RC_BAD_FORMAT for a loadable description (%d x %d at %d bits, "
                       "readBufferSize %u)",
                       info.width, info.height, info.bitsPerPixel, readBufferSize);
        } else if (result == RC_OK || result == RC_SHORT_READ) {
            checkPreparedBitmap(host.bitmap, before, info.bitsPerPixel);
            checkBitmapCalls(host.bitmap, before, info);
            if (host.samples != nullptr) {
                bool complete = host.rows == host.height;
                FUZZ_CHECK(complete == (result == RC_OK),
                           "%s after %lld of %lld rows", result == RC_OK ? "RC_OK" : "RC_SHORT_READ",
                           static_cast<long long>(host.rows), static_cast<long long>(host.height));
                if (!complete)
                    FUZZ_CHECK(!samples.nextRow(host.expected.data(), host.rowBytes),
                               "RC_SHORT_READ after %lld rows, yet the text holds the next row",
                               static_cast<long long>(host.rows));
            }
        }
    }
    if (identified == RC_OK && host.format == FORMAT_EPS_TIFF_PREVIEW && result == RC_OK)
        FUZZ_CHECK(host.rows == host.height, "RC_OK from the sibling after %lld of %lld rows",
                   static_cast<long long>(host.rows), static_cast<long long>(host.height));
    delete guard;
    ledger.close(size, perByte, 8192, "fltLoad");
    kctlMemFileRemove(kInputName);
    return 0;
}
