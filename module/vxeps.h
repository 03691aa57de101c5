// The host boundary of the EPS filter module: the request records that cross
// the entry points, the bitmap record, and the result and format codes.
//
// Every record mirrors the toolkit's own layout on 32-bit Windows. Fields the
// module never reads keep their places as named reserved members so that the
// offsets of the fields it does use stay where the host expects them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VX_CALL __stdcall
#else
#define VX_CALL
#endif

// Exports come from exports.def on Windows; elsewhere by visibility.
#if defined(_WIN32)
#define VX_EXPORT
#else
#define VX_EXPORT __attribute__((visibility("default")))
#endif

// A host word: 32 bits on the product's platform, pointer-sized elsewhere so
// that native hosts can carry a pointer in it.
typedef uintptr_t HostWord;

// Result codes: 1 success, 0 "not mine" (fltInfo only), negative failure.
enum {
    RC_OK = 1,
    RC_NOT_RECOGNIZED = 0,
    RC_OUT_OF_MEMORY = -1,
    RC_SHORT_WRITE = -5,
    RC_SHORT_READ = -7,
    RC_BAD_FORMAT = -9,
    RC_OPEN_FAILED = -10,
    RC_CREATE_FAILED = -14,
    RC_UNSUPPORTED_DEPTH = -27,
};

// Format codes, in ImageInfo::format and Bitmap::sourceFormat.
enum {
    FORMAT_EPS_RASTER = 16,        // PostScript text with hex "image" samples
    FORMAT_EPS_TIFF_PREVIEW = 63,  // binary header with a TIFF section
};

// Bits of Bitmap::flags and SaveRequest::flags that the module touches.
enum {
    BITMAP_FLAG_GEOMETRY_SET = 0x001,  // host made the geometry: no krnInitBitmap
    BITMAP_FLAG_FILTER_OWNED = 0x800,  // set by the module on load and save
};

// Shaped as the Windows BITMAPINFOHEADER (40 bytes, no padding).
struct BitmapInfoHeader {
    uint32_t biSize;          // 40
    int32_t biWidth;          // left as the host set it
    int32_t biHeight;         // left as the host set it
    uint16_t biPlanes;        // 1
    uint16_t biBitCount;      // depth the bitmap had when the load began
    uint32_t biCompression;   // 0: uncompressed
    uint32_t biSizeImage;     // left as the host set it
    int32_t biXPelsPerMeter;  // 0
    int32_t biYPelsPerMeter;  // 0
    uint32_t biClrUsed;       // 0
    uint32_t biClrImportant;  // 0
};

// Shaped as the Windows RGBQUAD.
struct RgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;  // the host's; the loader never writes it
};

// The host's bitmap. The module uses these fields, in this order.
struct Bitmap {
    int32_t sourceFormat;         // format code of the file the picture came from
    int32_t width;                // pixels per row
    int32_t height;               // rows
    int32_t bitsPerPixel;         // depth of the stored rows
    uint32_t flags;               // BITMAP_FLAG_*
    int32_t paletteCount;         // palette entries in use
    BitmapInfoHeader infoHeader;  // Windows-style header of the picture
    RgbQuad palette[256];         // colour table
    int32_t rowOrder;             // 2: bottom row first; else top row first
    int32_t orderMode;            // 0 or 1; the loader folds other values to 0
    HostWord hostReserved[4];     // the host's own (pixel storage and the like)
};

// ImageInfo: the host's description of a file.
struct ImageInfo {
    int32_t format;            // FORMAT_* code
    int32_t hostReserved1[4];  // the host's, never touched
    int32_t width;             // pixels per row
    int32_t height;            // rows
    int32_t bitsPerPixel;      // bits per pixel of the described picture
    int32_t hostReserved2;     // the host's, never touched
    int32_t imageSize;         // bytes in memory, rows padded to 4 bytes
    char compression[16];      // zero-terminated; the module writes "None"
};

// Argument of fltInfo.
struct InfoRequest {
    HostWord hostReserved;  // not read; handed on to the sibling as is
    int32_t fileHandle;     // kernel handle open for reading; never closed here
    ImageInfo *info;        // the record to fill
};

typedef int32_t(VX_CALL *RowSinkFn)(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                                    HostWord rowSinkData);
typedef int32_t(VX_CALL *GetInfoFn)(const char *fileName, ImageInfo *info);

// Argument of fltLoad.
struct LoadRequest {
    const char *fileName;     // file to load; passed to getInfo and krnOpen
    Bitmap *bitmap;           // the bitmap to fill
    RowSinkFn rowSink;        // takes one decoded row; 1 lets the load go on
    HostWord rowSinkData;     // handed to rowSink as its last argument
    HostWord hostReserved1;   // the host's, not used
    GetInfoFn getInfo;        // describes fileName; 1 on success
    HostWord hostReserved2;   // not used
    uint32_t readBufferSize;  // size of the chunks the hex loader reads
};

typedef int32_t(VX_CALL *BeginConversionFn)(Bitmap *bitmap, Bitmap **convertedBitmap,
                                            int32_t outBitsPerPixel, uint32_t *flags,
                                            uint8_t **rowBuffer, int32_t one, HostWord optionA,
                                            HostWord optionB, HostWord *conversionHandle);
typedef int32_t(VX_CALL *EndConversionFn)(Bitmap *bitmap, Bitmap **convertedBitmap, uint32_t *flags,
                                          uint8_t **rowBuffer, HostWord *conversionHandle);
typedef int32_t(VX_CALL *ConvertRowFn)(Bitmap *bitmap, Bitmap *convertedBitmap, uint8_t *rowBuffer,
                                       int32_t row, int32_t one, uint32_t flags, HostWord optionA,
                                       HostWord optionB);

// Argument of fltSave.
struct SaveRequest {
    const char *fileName;               // file to create (emptied if it exists)
    Bitmap *bitmap;                     // the picture to save
    int32_t bitsPerPixel;               // requested output depth; only 8 is accepted
    HostWord hostReserved1;             // not used
    uint32_t flags;                     // module sets 0x800; passed to the conversion routines
    HostWord conversionOptionA;         // passed unchanged to the host's conversion
    HostWord conversionOptionB;         // passed unchanged to the host's conversion
    HostWord hostReserved2;             // the host's, not used
    BeginConversionFn beginConversion;  // makes the 8-bit view and a row buffer
    EndConversionFn endConversion;      // releases what beginConversion made
    ConvertRowFn convertRow;            // fills the row buffer with one row
};

// The entry points, exported by number (see exports.def).
#ifdef __cplusplus
extern "C" {
#endif
VX_EXPORT int32_t VX_CALL fltInfo(InfoRequest *request);
VX_EXPORT int32_t VX_CALL fltLoad(LoadRequest *request);
VX_EXPORT int32_t VX_CALL fltSave(SaveRequest *request);
// Lifecycle entry; reasons as the platform's DLL_PROCESS_DETACH (0) to
// DLL_THREAD_DETACH (3).
VX_EXPORT int32_t VX_CALL DllMain(void *instance, uint32_t reason, void *reserved);
#ifdef __cplusplus
}
#endif

typedef int32_t(VX_CALL *FltInfoFn)(InfoRequest *request);
typedef int32_t(VX_CALL *FltLoadFn)(LoadRequest *request);
typedef int32_t(VX_CALL *FltSaveFn)(SaveRequest *request);
typedef int32_t(VX_CALL *DllMainFn)(void *instance, uint32_t reason, void *reserved);

enum {
    DLL_REASON_PROCESS_DETACH = 0,
    DLL_REASON_PROCESS_ATTACH = 1,
    DLL_REASON_THREAD_ATTACH = 2,
    DLL_REASON_THREAD_DETACH = 3,
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER shape");
static_assert(sizeof(RgbQuad) == 4, "RGBQUAD shape");
static_assert(offsetof(ImageInfo, width) == 20, "ImageInfo layout");
static_assert(offsetof(ImageInfo, imageSize) == 36, "ImageInfo layout");
static_assert(offsetof(InfoRequest, info) == 8, "InfoRequest layout");
static_assert(offsetof(LoadRequest, readBufferSize) == 28, "LoadRequest layout");
static_assert(offsetof(SaveRequest, convertRow) == 40, "SaveRequest layout");
static_assert(offsetof(Bitmap, infoHeader) == 24, "Bitmap layout");
static_assert(offsetof(Bitmap, palette) == 64, "Bitmap layout");
static_assert(offsetof(Bitmap, rowOrder) == 64 + 1024, "Bitmap layout");
#endif
