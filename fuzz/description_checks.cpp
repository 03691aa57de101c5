#include "fuzz/description_checks.h"

#include <string.h>

#include "fuzz/run_ledger.h"
#include "module/bitmap_rows.h"
#include "raster/row_layout.h"

namespace fuzzrun {

void checkHostWordsUntouched(const ImageInfo &info) {
    const uint8_t *reserved1 = reinterpret_cast<const uint8_t *>(info.hostReserved1);
    for (size_t i = 0; i < sizeof info.hostReserved1; ++i)
        FUZZ_CHECK(reserved1[i] == INFO_FILL, "fltInfo wrote the host's words after format");
    const uint8_t *reserved2 = reinterpret_cast<const uint8_t *>(&info.hostReserved2);
    for (size_t i = 0; i < sizeof info.hostReserved2; ++i)
        FUZZ_CHECK(reserved2[i] == INFO_FILL, "fltInfo wrote the host's word after bitsPerPixel");
}

void checkRasterDescription(const ImageInfo &info) {
    checkHostWordsUntouched(info);
    FUZZ_CHECK(info.width > 0 && info.height > 0, "RC_OK with a size of %d x %d", info.width,
               info.height);
    FUZZ_CHECK(info.bitsPerPixel > 0, "RC_OK with %d bits per pixel", info.bitsPerPixel);
    int64_t bits = static_cast<int64_t>(info.width) * info.bitsPerPixel;
    FUZZ_CHECK(bits <= INT32_MAX, "RC_OK with width x depth %lld beyond 32 bits",
               static_cast<long long>(bits));
    // Rows padded to 32 bits, written out here rather than asked of the scan:
    // this is the oracle of the scan's imageSize, and one that shared its
    // code would agree with any fault in it.
    int64_t rowBytes = ((static_cast<uint32_t>(bits) + 31u) >> 3) & ~static_cast<uint32_t>(3);
    int64_t size = rowBytes * info.height;
    FUZZ_CHECK(size <= INT32_MAX, "RC_OK with an imageSize of %lld beyond 32 bits",
               static_cast<long long>(size));
    FUZZ_CHECK(info.imageSize == size, "imageSize %d for %d x %d at %d bits (expected %lld)",
               info.imageSize, info.width, info.height, info.bitsPerPixel,
               static_cast<long long>(size));
    FUZZ_CHECK(memchr(info.compression, 0, sizeof info.compression) != nullptr &&
                   strcmp(info.compression, "None") == 0,
               "compression is not \"None\"");
}

int64_t rowBytesFor(int32_t bitsPerPixel, int32_t width) {
    const DepthLayout *depth = depthLayout(bitsPerPixel);
    return depth != nullptr ? bitmapRowBytes(width, bitsPerPixel) : -1;
}

}  // namespace fuzzrun
