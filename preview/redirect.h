// The redirect routines: while they stand in for the kernel's open, seek and
// close, the TIFF section of the delegation running on the calling thread
// looks like a whole file, position 0 at its first byte and the end at its
// end. They find the lent file only through that thread's delegation; every
// other call, and every call on a thread that lends nothing, goes on
// unchanged to the routine they displaced.
#pragma once

#include "module/kernel.h"

// Lends the real handle, standing at the section's first byte, for every
// open of the file being delegated (flags and mode are not looked at); an
// open of another name goes to the displaced routine.
int32_t VX_CALL embeddedOpen(const char *fileName, int32_t flags, int32_t mode);
// Seeks the lent handle within the section's frame; other handles are
// sought by the displaced routine as asked.
int32_t VX_CALL embeddedSeek(int32_t handle, int32_t offset, int32_t origin);
// The lent handle stays open (its owner closes it); other handles are
// closed by the displaced routine.
int32_t VX_CALL embeddedClose(int32_t handle);
