// The bitmap services: a bitmap is only described, never given pixels, and
// every call is written in the books a test reads back.
#include "kernel_private.h"

namespace standin {

namespace {

std::mutex g_bitmapMutex;
KctlBitmapCalls g_bitmapCalls;

}  // namespace

int32_t initBitmap(Bitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    {
        std::lock_guard<std::mutex> lock(g_bitmapMutex);
        g_bitmapCalls.initCount++;
        g_bitmapCalls.initBitmap = bitmap;
        g_bitmapCalls.initWidth = width;
        g_bitmapCalls.initHeight = height;
        g_bitmapCalls.initBitsPerPixel = bitsPerPixel;
    }
    if (!bitmap)
        return 0;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    return 1;
}

int32_t paletteChanged(Bitmap *bitmap) {
    std::lock_guard<std::mutex> lock(g_bitmapMutex);
    g_bitmapCalls.paletteChangedCount++;
    g_bitmapCalls.paletteChangedBitmap = bitmap;
    return 1;
}

KctlBitmapCalls bitmapCalls() {
    std::lock_guard<std::mutex> lock(g_bitmapMutex);
    return g_bitmapCalls;
}

void putBitmapCalls(const KctlBitmapCalls &calls) {
    std::lock_guard<std::mutex> lock(g_bitmapMutex);
    g_bitmapCalls = calls;
}

void forgetBitmapCalls() {
    std::lock_guard<std::mutex> lock(g_bitmapMutex);
    g_bitmapCalls = KctlBitmapCalls();
}

}  // namespace standin
