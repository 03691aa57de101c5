// The filter's two entry points, an adapter over libtiff. Each picture is
// described from the file itself: the host's getInfo is never called, since
// a host that delegates to this filter may be in the middle of a call on
// the same thread.
#include <string.h>

#include "module/kernel.h"
#include "module/vxeps.h"
#include "standin/tiff/tiff_client.h"
#include "standin/tiff/tiff_palette.h"
#include "standin/tiff/tiff_picture.h"
#include "standin/tiff/tiff_rows.h"
#include "standin/tiff/vxtif.h"

namespace {

void describe(const TiffPicture *p, ImageInfo *info) {
    info->format = FORMAT_TIFF;
    info->width = (int32_t)p->width;
    info->height = (int32_t)p->height;
    info->bitsPerPixel = p->bitsPerPixel;
    info->imageSize = (int32_t)p->imageSize;
    memcpy(info->compression, p->compression, sizeof info->compression);
}

// The header as every filter of the toolkit fills it (a size of 40, one
// plane, the rest 0), but for the depth, and for the width, height and image
// size, which stay as the host set them.
const BitmapInfoHeader kFilterHeader = {40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// Geometry, colour table and header of the host's bitmap, before the first
// row arrives. It repeats the EPS loader's preparation on purpose: this
// library stands in for another vendor's filter, which shares no code with
// the module, so each fills the bitmap the toolkit's way on its own.
void prepareBitmap(const TiffPicture *p, const TiffPalette *palette, Bitmap *bitmap) {
    int32_t orderMode = bitmap->orderMode;
    bitmap->flags |= BITMAP_FLAG_FILTER_OWNED;
    if ((bitmap->flags & BITMAP_FLAG_GEOMETRY_SET) == 0)
        krnInitBitmap(bitmap, (int32_t)p->width, (int32_t)p->height, p->bitsPerPixel);
    if (palette->count > 0) {
        for (int32_t i = 0; i < palette->count; i++) {
            bitmap->palette[i].rgbRed = palette->red[i];
            bitmap->palette[i].rgbGreen = palette->green[i];
            bitmap->palette[i].rgbBlue = palette->blue[i];
        }
        bitmap->paletteCount = palette->count;
        krnPaletteChanged(bitmap);
    }
    BitmapInfoHeader header = kFilterHeader;
    header.biWidth = bitmap->infoHeader.biWidth;
    header.biHeight = bitmap->infoHeader.biHeight;
    header.biSizeImage = bitmap->infoHeader.biSizeImage;
    header.biBitCount = (uint16_t)p->bitsPerPixel;
    bitmap->infoHeader = header;
    bitmap->rowOrder = 0;
    bitmap->sourceFormat = FORMAT_TIFF;
    bitmap->orderMode = (orderMode == 0 || orderMode == 1) ? orderMode : 0;
}

// Everything of a load after the file is open and described; the caller
// closes the file.
int32_t deliverRows(const TiffPicture *p, const LoadRequest *request) {
    TiffPalette palette;
    if (!tiffBuildPalette(p, &palette))
        return RC_BAD_FORMAT;
    if (p->rowBytes > 0x7FFFFFFFu - 32)
        return RC_OUT_OF_MEMORY;

    // Room for the row padded to 4 bytes and a little more, for hosts that
    // read rows in whole words.
    uint32_t rowRoom = (p->rowBytes + 3) / 4 * 4 + 16;
    uint8_t *row = (uint8_t *)krnAlloc(rowRoom);
    if (!row)
        return RC_OUT_OF_MEMORY;
    memset(row, 0, rowRoom);
    TiffRowReader rows;
    int32_t result = tiffRowsBegin(&rows, p);
    if (result == RC_OK) {
        prepareBitmap(p, &palette, request->bitmap);
        for (uint32_t y = 0; y < p->height && result == RC_OK; y++) {
            result = tiffRowsNext(&rows, row);
            if (result == RC_OK)
                result = request->rowSink(request->bitmap, row, 1, request->rowSinkData);
        }
    }
    tiffRowsEnd(&rows);
    krnFree(row);
    return result;
}

// Opens libtiff on the handle and describes the picture; the caller
// closes the client (when one was made) and the handle.
int32_t openPicture(int32_t handle, TiffClient **client, TiffPicture *picture) {
    int32_t result = tiffClientOpen(handle, client);
    if (result == RC_OK)
        result = tiffDescribe(*client, picture);
    return result;
}

}  // namespace

extern "C" {

int32_t VX_CALL fltInfo(InfoRequest *request) {
    if (!request || !request->info)
        return RC_NOT_RECOGNIZED;
    TiffClient *client = nullptr;
    TiffPicture picture;
    int32_t result = openPicture(request->fileHandle, &client, &picture);
    if (result == RC_OK)
        describe(&picture, request->info);
    tiffClientClose(client);
    return result;
}

int32_t VX_CALL fltLoad(LoadRequest *request) {
    if (!request || !request->bitmap || !request->rowSink)
        return RC_BAD_FORMAT;
    if (!request->fileName)
        return RC_OPEN_FAILED;
    int32_t handle = krnOpen(request->fileName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return RC_OPEN_FAILED;
    TiffClient *client = nullptr;
    TiffPicture picture;
    int32_t result = openPicture(handle, &client, &picture);
    if (result == RC_OK)
        result = deliverRows(&picture, request);
    else if (result == RC_NOT_RECOGNIZED)
        result = RC_BAD_FORMAT;
    tiffClientClose(client);
    krnClose(handle);
    return result;
}
}
