// fltInfo on any bytes as a file: the PostScript scan, the binary-header
// branch with the stand-in TIFF filter as sibling, and everything else.
//
// Besides the run's ledger, each answer is checked for what a host relies
// on: a documented code, the host's handle open and untouched by a close,
// a sound description on RC_OK, and the same answer and position when the
// file is identified again, which the hex loader depends on. Short
// PostScript texts are also scanned by the plain scan of the scan's tests
// (tests/scan/reference_scan.cpp), which must give the same answer, the
// same fields and the same position.
#include <string.h>

#include "fuzz/description_checks.h"
#include "fuzz/run_ledger.h"
#include "kernel_control.h"
#include "module/kernel.h"
#include "tests/scan/reference_scan.h"

namespace {

const char kInputName[] = "mem:identify-input";
const size_t kAgainUpTo = 64 << 10;  // inputs identified a second time
// PostScript inputs also scanned by the plain scan of the scan's tests. It is
// slow on purpose (every look-up walks the table, every call re-expands up
// to 500 times), so only texts of few statements go to it: its work grows
// with statements x 500 x the text's length.
const size_t kPlainUpTo = 512;
const size_t kPlainStatements = 16;

bool fitsThePlainScan(const uint8_t *data, size_t size) {
    if (size > kPlainUpTo || size < 30 || memcmp(data, "%!PS", 4) != 0)
        return false;
    // A statement ends at a line feed, or after a closing word, which needs
    // a slash to close.
    size_t lineFeeds = 0, slashes = 0;
    for (size_t i = 0; i < size; ++i) {
        lineFeeds += data[i] == '\n';
        slashes += data[i] == '/';
    }
    return lineFeeds <= kPlainStatements && slashes <= kPlainStatements;
}

struct Answer {
    int32_t result;
    ImageInfo info;
    int32_t position;  // where the handle stands afterwards
};

Answer identifyOnce(fuzzrun::ReadGuard &guard) {
    Answer answer;
    memset(&answer.info, fuzzrun::INFO_FILL, sizeof answer.info);
    int32_t handle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
    FUZZ_CHECK(handle >= 0, "the harness could not open its input");
    InfoRequest request;
    request.hostReserved = 0x5EED;
    request.fileHandle = handle;
    request.info = &answer.info;
    answer.result = fltInfo(&request);
    FUZZ_CHECK(kctlIsOpen(handle) == 1, "fltInfo closed the host's handle");
    FUZZ_CHECK(request.hostReserved == 0x5EED && request.fileHandle == handle &&
                   request.info == &answer.info,
               "fltInfo changed the request record");
    guard.checkRoutinesOwn("fltInfo");
    answer.position = krnSeek(handle, 0, KRN_SEEK_CUR);
    krnClose(handle);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzrun::attachModuleOnce();
    kctlReset();
    kctlMemFileView(kInputName, data, static_cast<uint32_t>(size));

    fuzzrun::RunLedger ledger;
    // Each scan reads a byte at a time, and once more behind a closing
    // "def"; definitions cost an allocation and a free each.
    const int64_t perByte = 2 * 8;
    {
        fuzzrun::ReadGuard guard(perByte * static_cast<int64_t>(size) + 4096, "fltInfo");
        Answer first = identifyOnce(guard);
        FUZZ_CHECK(first.result == RC_OK || first.result == RC_NOT_RECOGNIZED,
                   "fltInfo answered %d", first.result);
        if (first.result == RC_OK) {
            FUZZ_CHECK(first.info.format == FORMAT_EPS_RASTER ||
                           first.info.format == FORMAT_EPS_TIFF_PREVIEW,
                       "RC_OK with format %d", first.info.format);
            if (first.info.format == FORMAT_EPS_TIFF_PREVIEW) {
                // What the sibling recognises it describes: a picture it can load.
                const ImageInfo &info = first.info;
                FUZZ_CHECK(info.width > 0 && info.height > 0, "format 63 with a size of %d x %d",
                           info.width, info.height);
                FUZZ_CHECK(info.bitsPerPixel == 1 || info.bitsPerPixel == 4 ||
                               info.bitsPerPixel == 8 || info.bitsPerPixel == 24,
                           "format 63 with %d bits per pixel", info.bitsPerPixel);
            }
            if (first.info.format == FORMAT_EPS_RASTER) {
                fuzzrun::checkRasterDescription(first.info);
                FUZZ_CHECK(fuzzrun::standsBehindStatement(data, size, first.position),
                           "the handle stands at %d (of %zu bytes), not behind a statement",
                           first.position, size);
            }
        } else if (size >= 4 && memcmp(data, "%!PS", 4) == 0) {
            // The PostScript scan writes nothing of the host's, whatever it found.
            fuzzrun::checkHostWordsUntouched(first.info);
        }

        if (fitsThePlainScan(data, size)) {
            Answer plain;
            memset(&plain.info, fuzzrun::INFO_FILL, sizeof plain.info);
            int32_t handle = krnOpen(kInputName, KRN_OPEN_READ, KRN_MODE_READ);
            plain.result = referenceScan(handle, &plain.info);
            plain.position = krnSeek(handle, 0, KRN_SEEK_CUR);
            krnClose(handle);
            FUZZ_CHECK(plain.result == first.result && plain.position == first.position &&
                           memcmp(&plain.info, &first.info, sizeof plain.info) == 0,
                       "fltInfo %d (%d x %d, %d bits) at %d; the plain scan %d (%d x %d, %d bits) at %d",
                       first.result, first.info.width, first.info.height, first.info.bitsPerPixel,
                       first.position, plain.result, plain.info.width, plain.info.height,
                       plain.info.bitsPerPixel, plain.position);
        }

        // Large inputs are here for the work they cause; once is enough.
        if (size <= kAgainUpTo) {
            Answer again = identifyOnce(guard);
            FUZZ_CHECK(again.result == first.result, "identified again: %d, first %d",
                       again.result, first.result);
            if (first.result == RC_OK && first.info.format == FORMAT_EPS_RASTER) {
                FUZZ_CHECK(memcmp(&again.info, &first.info, sizeof first.info) == 0,
                           "identified again: another description");
                FUZZ_CHECK(again.position == first.position,
                           "identified again: handle at %d, first %d", again.position,
                           first.position);
            }
        }
    }
    ledger.close(size, perByte, 4096, "fltInfo");
    kctlMemFileRemove(kInputName);
    return 0;
}
