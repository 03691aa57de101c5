// The redirect routines: while they stand in for the kernel's open, seek and
// close, the TIFF section of the calling thread's RedirectState looks like a
// whole file, position 0 at its first byte and the end at its end. They find
// the real file only through that block.
#pragma once

#include "module/kernel.h"

// Lends the real handle, standing at the section's first byte; the name,
// flags and mode are not looked at.
int32_t VX_CALL embeddedOpen(const char *fileName, int32_t flags, int32_t mode);
// Seeks the real file within the section's frame; the handle is not looked at.
int32_t VX_CALL embeddedSeek(int32_t handle, int32_t offset, int32_t origin);
// The real handle stays open: its owner closes it.
int32_t VX_CALL embeddedClose(int32_t handle);
