/*
 * Learns a file's length once, then bounds each read by it and assembles numbers byte by byte.
 * tiffFileMeasure leaves bigEndian alone, so the caller sets it before using tiffGet16 or
 * tiffGet32.
 */
#include "standin/tiff/tiff_file.h"

#include "module/kernel.h"

bool tiffFileMeasure(TiffFile *file, int32_t handle) {
    file->handle = handle;
    file->size = 0;
    int32_t end = krnSeek(handle, 0, KRN_SEEK_END);
    if (end < 0) return false;
    file->size = (uint32_t)end;
    return true;
}

bool tiffFileRead(const TiffFile *file, uint32_t offset, void *out, uint32_t count) {
    // Comparing count with the bytes left avoids a sum that could wrap: at size 100, offset 90
    // admits 10 bytes and refuses 11.
    if (offset > file->size || count > file->size - offset) return false;
    if (offset > 0x7FFFFFFFu || count > 0x7FFFFFFFu) return false;
    if (count == 0) return true;
    if (krnSeek(file->handle, (int32_t)offset, KRN_SEEK_SET) != (int32_t)offset) return false;
    return krnRead(file->handle, out, count) == (int32_t)count;
}

uint16_t tiffGet16(const TiffFile *file, const uint8_t *b) {
    if (file->bigEndian) return (uint16_t)((b[0] << 8) | b[1]);
    return (uint16_t)((b[1] << 8) | b[0]);
}

uint32_t tiffGet32(const TiffFile *file, const uint8_t *b) {
    if (file->bigEndian)
        return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    return ((uint32_t)b[3] << 24) | ((uint32_t)b[2] << 16) | ((uint32_t)b[1] << 8) | b[0];
}
