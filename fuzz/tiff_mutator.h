// A mutator that knows the EPS binary header and the TIFF directory of the
// section it points to. On files with the header it changes, as numbers,
// the header's offsets and lengths, the directory's place, its entry count
// and its entries' tags, types, counts and values (in the section's own byte
// order), keeping the bytes around them as they are; everything else, and a
// share of these files too, goes to libFuzzer's own mutations.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzzrun {

// Mutates data[prefix, size) in place as described, within maxSize; the
// first prefix bytes (the target's set-up) are left to libFuzzer's own
// mutations. Returns the new size.
size_t mutateTiffPreview(uint8_t *data, size_t size, size_t maxSize, unsigned seed, size_t prefix);

}  // namespace fuzzrun

// Makes the target's custom mutator the one above, in the libFuzzer build.
#ifdef VX_LIBFUZZER
#define VX_TIFF_AWARE_MUTATOR(prefix)                                                              \
    extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,          \
                                              unsigned int seed) {                                 \
        return ::fuzzrun::mutateTiffPreview(data, size, maxSize, seed, (prefix));                  \
    }
#else
#define VX_TIFF_AWARE_MUTATOR(prefix)
#endif
