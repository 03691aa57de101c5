#include "standin/tiff/tiff_client.h"

#include "module/kernel.h"
#include "module/vxeps.h"

namespace {

// No single block libtiff allocates for a picture a host can take (at most
// 2 GiB of rows) needs to be larger; a damaged directory asks for more.
const tmsize_t MAX_SINGLE_ALLOCATION = 256 * 1024 * 1024;

TiffClient *clientOf(thandle_t h) { return static_cast<TiffClient *>(h); }

tmsize_t readProc(thandle_t h, void *buffer, tmsize_t size) {
    TiffClient *c = clientOf(h);
    if (size < 0)
        return -1;
    uint64_t left = c->position < c->size ? c->size - c->position : 0;
    uint64_t want = (uint64_t)size < left ? (uint64_t)size : left;
    if (want == 0)
        return 0;
    int32_t n =
        krnRead(c->handle, buffer, (uint32_t)want);  // below 2^31: the size came from krnSeek
    if (n < 0) {
        c->ioFailed = true;
        return -1;
    }
    c->position += (uint32_t)n;
    return n;
}

tmsize_t writeProc(thandle_t, void *, tmsize_t) { return -1; }

// libtiff passes negative offsets for SEEK_CUR and SEEK_END as toff_t; the
// kernel takes 32-bit signed offsets.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    TiffClient *c = clientOf(h);
    int64_t signedOffset = (int64_t)offset;
    int32_t origin;
    switch (whence) {
    case SEEK_SET:
        origin = KRN_SEEK_SET;
        break;
    case SEEK_CUR:
        origin = KRN_SEEK_CUR;
        break;
    case SEEK_END:
        origin = KRN_SEEK_END;
        break;
    default:
        return (toff_t)-1;
    }
    if (signedOffset < INT32_MIN || signedOffset > INT32_MAX)
        return (toff_t)-1;
    int32_t at = krnSeek(c->handle, (int32_t)signedOffset, origin);
    if (at < 0) {
        c->ioFailed = true;
        return (toff_t)-1;
    }
    c->position = (uint64_t)at;
    return (toff_t)at;
}

// The kernel handle belongs to whoever opened it.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h) { return clientOf(h)->size; }

int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}

int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

}  // namespace

int32_t tiffClientOpen(int32_t handle, TiffClient **out) {
    *out = nullptr;
    TiffClient *c = static_cast<TiffClient *>(krnAlloc(sizeof(TiffClient)));
    if (!c)
        return RC_OUT_OF_MEMORY;
    c->handle = handle;
    c->size = 0;
    c->position = 0;
    c->ioFailed = false;
    c->tif = nullptr;
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) {
        krnFree(c);
        return RC_NOT_RECOGNIZED;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_SINGLE_ALLOCATION);
    // The length, by a seek to the end (where a section's routines put the
    // section's end); then the header, where the kernel's view begins.
    int32_t end = krnSeek(handle, 0, KRN_SEEK_END);
    if (end >= 0 && krnSeek(handle, 0, KRN_SEEK_SET) == 0) {
        c->size = (uint64_t)end;
        // "m": no memory mapping; the file is the kernel's, not a path.
        c->tif = TIFFClientOpenExt("VXTIF62N", "rm", c, readProc, writeProc, seekProc, closeProc,
                                   sizeProc, mapProc, unmapProc, options);
    }
    TIFFOpenOptionsFree(options);
    if (!c->tif) {
        krnFree(c);
        return RC_NOT_RECOGNIZED;
    }
    *out = c;
    return RC_OK;
}

void tiffClientClose(TiffClient *c) {
    if (!c)
        return;
    if (c->tif)
        TIFFClose(c->tif);
    krnFree(c);
}
