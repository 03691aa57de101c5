#include "test_host.h"

#include <cstring>

#include "kernel_control.h"
#include "load_request.h"
#include "module/bitmap_rows.h"
#include "module/kernel.h"

namespace vxtest {

namespace {

thread_local LoadHost *t_currentLoadHost = nullptr;
thread_local WriteFault *t_currentWriteFault = nullptr;

int32_t bytesPerRow(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    return (int32_t)bitmapRowBytes(width, bitsPerPixel);
}

void noteKernel(ConversionCall *call) {
    call->liveBlocks = kctlLiveBlocks();
    call->openHandles = kctlOpenHandles();
}

}  // namespace

void markBitmap(Bitmap *bitmap) {
    bitmap->sourceFormat = 99;
    bitmap->flags = 0x100;
    bitmap->paletteCount = 0;
    bitmap->infoHeader.biWidth = 1111;
    bitmap->infoHeader.biHeight = 2222;
    bitmap->infoHeader.biSizeImage = 3333;
    bitmap->infoHeader.biSize = 7;
    bitmap->infoHeader.biXPelsPerMeter = 9;
    bitmap->infoHeader.biClrUsed = 9;
    for (RgbQuad &q : bitmap->palette)
        q = {0x11, 0x22, 0x33, 0x77};
    bitmap->rowOrder = 2;
    bitmap->orderMode = 1;
}

// ---- HostPicture ---------------------------------------------------------

HostPicture::HostPicture() {
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.bitsPerPixel = 8;
}

HostPicture::HostPicture(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowOrder)
    : HostPicture() {
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.rowOrder = rowOrder;
    stride = bytesPerRow(width, bitsPerPixel);
    pixels.assign((size_t)stride * (height > 0 ? height : 0), 0);
}

HostPicture HostPicture::grey(const std::vector<Bytes> &topFirst, int32_t rowOrder) {
    int32_t width = topFirst.empty() ? 0 : (int32_t)topFirst[0].size();
    HostPicture picture(width, (int32_t)topFirst.size(), 8, rowOrder);
    for (int32_t top = 0; top < (int32_t)topFirst.size(); ++top)
        std::memcpy(picture.storedRow(picture.storedIndexOfTop(top)), topFirst[top].data(), width);
    return picture;
}

uint8_t *HostPicture::storedRow(int32_t index) { return pixels.data() + (size_t)index * stride; }
const uint8_t *HostPicture::storedRow(int32_t index) const {
    return pixels.data() + (size_t)index * stride;
}

int32_t HostPicture::storedIndexOfTop(int32_t top) const {
    return bitmap.rowOrder == 2 ? bitmap.height - 1 - top : top;
}

Bytes HostPicture::greyRow(int32_t index, int32_t width) const {
    Bytes out(width > 0 ? width : 0, 0);
    if (index < 0 || index >= bitmap.height || bitmap.width <= 0)
        return out;
    const uint8_t *row = storedRow(index);
    for (int32_t x = 0; x < (int32_t)out.size(); ++x) {
        int32_t sx = (int32_t)((int64_t)x * bitmap.width / (int64_t)out.size());
        uint8_t grey = 0;
        switch (bitmap.bitsPerPixel) {
        case 1:
            grey = (row[sx / 8] >> (7 - sx % 8)) & 1 ? 255 : 0;
            break;
        case 4:
            grey = (uint8_t)(((row[sx / 2] >> (sx % 2 ? 0 : 4)) & 15) * 17);
            break;
        case 8:
            grey = row[sx];
            break;
        case 24: {
            const uint8_t *p = row + 3 * sx;
            grey = (uint8_t)((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
            break;
        }
        default:
            break;
        }
        out[x] = grey;
    }
    return out;
}

// ---- SaveHost ------------------------------------------------------------

SaveHost::SaveHost(HostPicture &picture) : picture_(picture) {
    picture_.bitmap.hostReserved[1] = (HostWord)this;
    std::memset(&request, 0, sizeof request);
    std::memset(&converted, 0, sizeof converted);
}

SaveRequest &SaveHost::makeRequest(const std::string &fileName, int32_t bitsPerPixel) {
    calls.clear();
    convertCalls_ = 0;
    picture_.bitmap.hostReserved[1] = (HostWord)this;
    fileName_ = fileName;
    std::memset(&request, 0, sizeof request);
    request.fileName = fileName_.c_str();
    request.bitmap = &picture_.bitmap;
    request.bitsPerPixel = bitsPerPixel;
    request.flags = flags;
    request.conversionOptionA = optionA;
    request.conversionOptionB = optionB;
    request.beginConversion = &SaveHost::begin;
    request.endConversion = &SaveHost::end;
    request.convertRow = &SaveHost::convert;
    return request;
}

int32_t SaveHost::save(const std::string &fileName, int32_t bitsPerPixel) {
    return fltSave(&makeRequest(fileName, bitsPerPixel));
}

int32_t VX_CALL SaveHost::begin(Bitmap *bitmap, Bitmap **convertedAddress, int32_t outBitsPerPixel,
                                uint32_t *flagsAddress, uint8_t **rowBufferAddress, int32_t one,
                                HostWord optionA, HostWord optionB, HostWord *handleAddress) {
    SaveHost *host = (SaveHost *)bitmap->hostReserved[1];
    ConversionCall call = {ConversionCall::BEGIN, bitmap};
    call.convertedAddress = convertedAddress;
    call.outBitsPerPixel = outBitsPerPixel;
    call.flagsAddress = flagsAddress;
    call.flags = flagsAddress ? *flagsAddress : 0;
    call.rowBufferAddress = rowBufferAddress;
    call.one = one;
    call.optionA = optionA;
    call.optionB = optionB;
    call.handleAddress = handleAddress;
    noteKernel(&call);
    host->calls.push_back(call);

    if (host->beginResult < 1)
        return host->beginResult;
    Bitmap &c = host->converted;
    std::memset(&c, 0, sizeof c);
    c.width = host->convertedWidth >= 0 ? host->convertedWidth : bitmap->width;
    c.height = host->convertedHeight >= 0 ? host->convertedHeight : bitmap->height;
    c.bitsPerPixel = 8;
    host->rowBuffer.assign(c.width > 0 ? c.width : 0, 0);
    if (!host->storeNoConverted)
        *convertedAddress = &c;
    if (!host->storeNoRowBuffer)
        *rowBufferAddress = host->rowBuffer.data();
    *handleAddress = host->handleValue;
    return host->beginResult;
}

int32_t VX_CALL SaveHost::convert(Bitmap *bitmap, Bitmap *convertedBitmap, uint8_t *rowBuffer,
                                  int32_t row, int32_t one, uint32_t flags, HostWord optionA,
                                  HostWord optionB) {
    SaveHost *host = (SaveHost *)bitmap->hostReserved[1];
    ConversionCall call = {ConversionCall::CONVERT, bitmap};
    call.converted = convertedBitmap;
    call.rowBuffer = rowBuffer;
    call.row = row;
    call.one = one;
    call.flags = flags;
    call.optionA = optionA;
    call.optionB = optionB;
    noteKernel(&call);
    host->calls.push_back(call);

    if (host->convertCalls_++ == host->failConvertAt)
        return host->convertFailure;
    Bytes grey = host->picture_.greyRow(row, convertedBitmap->width);
    if (!grey.empty())
        std::memcpy(rowBuffer, grey.data(), grey.size());
    return 1;
}

int32_t VX_CALL SaveHost::end(Bitmap *bitmap, Bitmap **convertedAddress, uint32_t *flagsAddress,
                              uint8_t **rowBufferAddress, HostWord *handleAddress) {
    SaveHost *host = (SaveHost *)bitmap->hostReserved[1];
    ConversionCall call = {ConversionCall::END, bitmap};
    call.convertedAddress = convertedAddress;
    call.flagsAddress = flagsAddress;
    call.rowBufferAddress = rowBufferAddress;
    call.handleAddress = handleAddress;
    call.converted = convertedAddress ? *convertedAddress : nullptr;
    call.rowBuffer = rowBufferAddress ? *rowBufferAddress : nullptr;
    call.handle = handleAddress ? *handleAddress : 0;
    call.flags = flagsAddress ? *flagsAddress : 0;
    noteKernel(&call);
    host->calls.push_back(call);
    if (convertedAddress)
        *convertedAddress = nullptr;
    if (rowBufferAddress)
        *rowBufferAddress = nullptr;
    return 1;
}

std::string SaveHost::callTrace() const {
    std::string out;
    for (const ConversionCall &c : calls) {
        if (!out.empty())
            out += ' ';
        switch (c.kind) {
        case ConversionCall::BEGIN:
            out += "begin";
            break;
        case ConversionCall::CONVERT:
            out += "convert(" + std::to_string(c.row) + ")";
            break;
        case ConversionCall::END:
            out += "end";
            break;
        }
    }
    return out;
}

std::vector<int32_t> SaveHost::convertedRows() const {
    std::vector<int32_t> out;
    for (const ConversionCall &c : calls)
        if (c.kind == ConversionCall::CONVERT)
            out.push_back(c.row);
    return out;
}

int32_t SaveHost::count(ConversionCall::Kind kind) const {
    int32_t n = 0;
    for (const ConversionCall &c : calls)
        n += c.kind == kind;
    return n;
}

// ---- LoadHost ------------------------------------------------------------

LoadHost::LoadHost(HostPicture &target) : target_(target) {
    std::memset(&request, 0, sizeof request);
    target_.bitmap.hostReserved[1] = (HostWord)this;
}

LoadRequest &LoadHost::makeRequest(const std::string &fileName, uint32_t readBufferSize) {
    getInfoCalls = 0;
    rows.clear();
    sinkCalls.clear();
    target_.bitmap.hostReserved[1] = (HostWord)this;
    t_currentLoadHost = this;
    fileName_ = fileName;
    request = loadRequest(fileName_.c_str(), &target_.bitmap, &LoadHost::rowSink, rowSinkData,
                          &LoadHost::getInfo, readBufferSize);
    return request;
}

int32_t LoadHost::load(const std::string &fileName, uint32_t readBufferSize) {
    return fltLoad(&makeRequest(fileName, readBufferSize));
}

int32_t VX_CALL LoadHost::getInfo(const char *fileName, ImageInfo *info) {
    LoadHost *host = t_currentLoadHost;
    host->getInfoCalls++;
    int32_t result;
    if (host->usePresetInfo) {
        *info = host->presetInfo;
        result = host->presetResult;
    } else {
        result = describeFile(fileName, info);
    }
    host->getInfoAnswer = *info;
    return result;
}

int32_t VX_CALL LoadHost::rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                                  HostWord data) {
    LoadHost *host = (LoadHost *)bitmap->hostReserved[1];
    host->sinkCalls.push_back({bitmap, row, lineCount, data});
    volatile uint8_t seen = 0;
    for (int32_t i = 0; i < host->touchBytes; ++i)
        seen = seen ^ row[i];
    (void)seen;
    int32_t n =
        host->rowBytes >= 0 ? host->rowBytes : bytesPerRow(bitmap->width, bitmap->bitsPerPixel);
    host->rows.emplace_back(row, row + n);
    if ((int32_t)host->rows.size() - 1 == host->failRowAt)
        return host->rowFailure;
    return 1;
}

// ---- WriteFault ----------------------------------------------------------

WriteFault::WriteFault(int32_t nth, int32_t keep)
    : slot_(&WriteFault::write), outer_(t_currentWriteFault), nth_(nth), keep_(keep) {
    t_currentWriteFault = this;
    krnExchangeIo(nullptr, nullptr, &slot_, nullptr, nullptr);
}

WriteFault::~WriteFault() {
    krnExchangeIo(nullptr, nullptr, &slot_, nullptr, nullptr);
    t_currentWriteFault = outer_;
}

int32_t VX_CALL WriteFault::write(int32_t handle, const void *buffer, uint32_t count) {
    WriteFault *fault = t_currentWriteFault;
    // While exchanged, the slot holds the kernel's own routine.
    if (++fault->seen_ != fault->nth_)
        return fault->slot_(handle, buffer, count);
    if (fault->keep_ == -1) {
        fault->fellShort_ = true;
        return -1;
    }
    uint32_t keep =
        fault->keep_ == ALL_BUT_ONE ? (count > 0 ? count - 1 : 0) : (uint32_t)fault->keep_;
    if (keep >= count)
        return fault->slot_(handle, buffer, count);
    fault->fellShort_ = true;
    return keep ? fault->slot_(handle, buffer, keep) : 0;
}

// ---- helpers -------------------------------------------------------------

int32_t describeFile(const std::string &fileName, ImageInfo *info) {
    return describeFileWith(&fltInfo, fileName.c_str(), info);
}

std::string psWithImage(const std::string &statement, const std::string &samples) {
    return "%!PS-Adobe-3.0 EPSF-3.0\r\n" + statement + "\r\n" + samples;
}

std::string imageStatement(int32_t width, int32_t height, int32_t bitsPerSample,
                           int32_t components) {
    std::string w = std::to_string(width), h = std::to_string(height);
    std::string text = w + " " + h + " " + std::to_string(bitsPerSample) + " [" + w + " 0 0 -" + h +
                       " 0 " + h + "] {currentfile picstr readhexstring pop}";
    if (components > 1)
        return text + " false " + std::to_string(components) + " colorimage";
    return text + " image";
}

std::vector<Bytes> greyRamp(int32_t width, int32_t height, int32_t across, int32_t down) {
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row((size_t)width);
        for (int32_t x = 0; x < width; ++x)
            row[x] = (uint8_t)(x * across + y * down);
        rows.push_back(row);
    }
    return rows;
}

std::string savedEps(const std::vector<Bytes> &topFirst) {
    HostPicture picture = HostPicture::grey(topFirst);
    SaveHost saver(picture);
    const std::string name = "mem:saved-by-the-writer.eps";
    const int32_t result = saver.save(name);
    std::string bytes = result == RC_OK ? memFile(name) : std::string();
    kctlMemFileRemove(name.c_str());
    return bytes;
}

void putMemFile(const std::string &name, const std::string &bytes) {
    kctlMemFileSet(name.c_str(), bytes.data(), (uint32_t)bytes.size());
}

std::string memFile(const std::string &name) {
    const void *data = nullptr;
    uint32_t size = 0;
    if (kctlMemFileGet(name.c_str(), &data, &size) != 1 || !data)
        return std::string();
    return std::string((const char *)data, size);
}

std::string hexOf(const Bytes &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace vxtest
