// libtiff over the kernel's file services: every read, seek and size
// libtiff asks for becomes a krnRead or krnSeek on the caller's handle, so
// whatever routines the kernel has in place (a section of a larger file,
// say) decide what the file is. No read goes past the length the kernel
// gives for the file (by a seek to its end), whatever libtiff asks for. libtiff's messages go nowhere: they are
// caught per handle, never by libtiff's process-wide handlers, which other
// threads and other libraries share.
#pragma once

#include <stdint.h>

#include <tiffio.h>

struct TiffClient {
    int32_t handle;     // the kernel's; libtiff never closes it
    uint64_t size;      // the file's length when it was opened
    uint64_t position;  // where the kernel's handle stands
    bool ioFailed;      // a kernel read or seek failed, as opposed to bad data
    TIFF *tif;
};

// Opens libtiff on an open kernel handle, from position 0 of what the
// kernel makes of it. RC_OK, RC_NOT_RECOGNIZED when libtiff cannot read a
// TIFF header and first directory there, RC_OUT_OF_MEMORY when the kernel
// had no memory for the client.
int32_t tiffClientOpen(int32_t handle, TiffClient **out);

// Closes libtiff and frees the client; the kernel handle stays open.
void tiffClientClose(TiffClient *client);
