// Services of the stand-in kernel for hosts, beside the module's own: what a
// command-line host needs to hand a module its standard streams, to see a
// write fail after the module was done, and to say why a file call failed.
// Exported by name; never linked into the module.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// From now on krnOpen(name) opens a handle on a duplicate of the host's
// descriptor `fd` (standard input or output, say) instead of a file of that
// name; nothing is created or truncated. `seeks` 1: the descriptor is a file,
// whose positions count from where it stands now and whose offset every
// transfer places (the host's descriptor shares it); 0: a stream, read or
// written in order from where it stands, never sought. Memory file names
// ("mem:...") cannot be bound. 1 when bound, 0 when refused.
int32_t khostBindDescriptor(const char *name, int32_t fd, int32_t seeks);
void khostUnbindDescriptor(const char *name);

// The kernel buffers writes: those the disk refused only later (at a flush
// or at krnClose), counted for the process since it started. A save that
// succeeded while the count moved left its file incomplete.
int32_t khostDeferredWriteFailures(void);

// Serves `size` bytes the host keeps alive (the standard input read whole,
// say) under `name`, a memory file's name ("mem:..."): krnOpen(name) reads
// them without a copy and without the disk. 1 when served, 0 for any other
// name. khostForgetBytes ends it once no handle is open on the name; the
// bytes may go then.
int32_t khostServeBytes(const char *name, const void *data, uint32_t size);
void khostForgetBytes(const char *name);

// Serves a stream under `name` (no memory file's name): the `headSize`
// bytes at `head`, which the host keeps alive and has read from `fd`
// already, then the rest of `fd` (a pipe, say), read as a handle asks for
// it. One handle at a time reads it, for reading only; it keeps the head
// and, of the rest, a window of the last 64 KB around where it stands, so
// memory stays the same however long the stream is and nothing goes to
// disk. Before the window, past the head, it reads nothing; a seek from the
// end fails. 1 when served, 0 for a memory file's name.
int32_t khostServeStream(const char *name, const void *head, uint32_t headSize, int32_t fd);
// Ends the stream once no handle is open on it (the host may close `fd`
// then): the system's error number that stopped its reading, 0 when none
// did.
int32_t khostEndStream(const char *name);

// Counts, for the process, the reads of a memory file that came short and
// the seeks from a memory file's end. A call that left the count as it was
// never learnt where its memory files end: its answer holds for any longer
// file that begins with the same bytes (a stream's first part, say).
int32_t khostMemoryEndsSeen(void);

// The system's error number (errno) of the calling thread's latest kernel
// file call that the system refused, 0 when none since the last take; taking
// it clears it.
int32_t khostTakeSystemError(void);

#ifdef __cplusplus
}
#endif
