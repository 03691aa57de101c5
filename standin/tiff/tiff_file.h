// Byte access to a TIFF file through the kernel's file services only, so
// that whatever routines the kernel has in place (a section of a larger
// file, say) decide what the file is. Every read is bounded by the length
// the kernel reports for the file.
#pragma once

#include <stdint.h>

struct TiffFile {
    int32_t handle;
    uint32_t size;       // bytes from position 0 to the end, as the kernel says
    bool bigEndian;      // byte order of the file's numbers
};

// Learns the file's length by a seek to its end. False when the kernel
// gives no usable length.
bool tiffFileMeasure(TiffFile *file, int32_t handle);

// Reads count bytes from offset into out. False unless all of them lie
// inside the file and all of them came back.
bool tiffFileRead(const TiffFile *file, uint32_t offset, void *out, uint32_t count);

// Numbers in the file's byte order, decoded byte by byte.
uint16_t tiffGet16(const TiffFile *file, const uint8_t *bytes);
uint32_t tiffGet32(const TiffFile *file, const uint8_t *bytes);
