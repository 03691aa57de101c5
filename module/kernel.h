// Services of the toolkit's kernel library VQKRN62N.dll, imported by number
// (kernel_imports.def holds the numbers).
#pragma once

#include "vxeps.h"

// Microsoft C runtime open flags and permission modes, as the kernel takes
// them: the bits, then the two combinations the module passes.
enum {
    KRN_O_RDONLY = 0x0000,
    KRN_O_WRONLY = 0x0001,
    KRN_O_RDWR = 0x0002,
    KRN_O_ACCESS = 0x0003,  // the two access bits
    KRN_O_APPEND = 0x0008,
    KRN_O_CREAT = 0x0100,
    KRN_O_TRUNC = 0x0200,
    KRN_O_EXCL = 0x0400,
    KRN_O_BINARY = 0x8000,
    KRN_S_IWRITE = 0x0080,
    KRN_S_IREAD = 0x0100,
};
enum {
    KRN_OPEN_READ = KRN_O_BINARY | KRN_O_RDONLY,
    KRN_MODE_READ = KRN_S_IREAD,
    KRN_OPEN_CREATE = KRN_O_BINARY | KRN_O_CREAT | KRN_O_TRUNC | KRN_O_RDWR,
    KRN_MODE_WRITE = KRN_S_IWRITE,
};
static_assert(KRN_OPEN_READ == 0x8000 && KRN_OPEN_CREATE == 0x8302, "the kernel's numbers");

enum { KRN_SEEK_SET = 0, KRN_SEEK_CUR = 1, KRN_SEEK_END = 2 };

typedef int32_t(VX_CALL *KrnOpenFn)(const char *fileName, int32_t flags, int32_t mode);
typedef int32_t(VX_CALL *KrnReadFn)(int32_t handle, void *buffer, uint32_t count);
typedef int32_t(VX_CALL *KrnWriteFn)(int32_t handle, const void *buffer, uint32_t count);
typedef int32_t(VX_CALL *KrnSeekFn)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t(VX_CALL *KrnCloseFn)(int32_t handle);

#ifdef __cplusplus
extern "C" {
#endif
int32_t VX_CALL krnOpen(const char *fileName, int32_t flags,
                        int32_t mode);                                  // handle >= 0, < 0 failure
int32_t VX_CALL krnRead(int32_t handle, void *buffer, uint32_t count);  // bytes read
int32_t VX_CALL krnWrite(int32_t handle, const void *buffer, uint32_t count);  // bytes written
int32_t VX_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin);       // new position
int32_t VX_CALL krnClose(int32_t handle);
void *VX_CALL krnAlloc(uint32_t size);                       // null: out of memory
void *VX_CALL krnAllocBlock(uint32_t size, uint32_t count);  // only (sizeof(RedirectState), 1)
void VX_CALL krnFree(void *block);
// Each non-null slot trades places with the routine the calling thread's
// kernel uses for that operation; the same call again puts them back.
int32_t VX_CALL krnExchangeIo(KrnOpenFn *openSlot, KrnReadFn *readSlot, KrnWriteFn *writeSlot,
                              KrnSeekFn *seekSlot, KrnCloseFn *closeSlot);
int32_t VX_CALL krnInitBitmap(Bitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);
int32_t VX_CALL krnPaletteChanged(Bitmap *bitmap);
#ifdef __cplusplus
}
#endif
