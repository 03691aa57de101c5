// An in-process host for the module's entry points, for tests and sweeps.
//
//   HostPicture  a Bitmap record with pixel storage behind it.
//   SaveHost     the conversion routines fltSave calls (beginConversion,
//                convertRow, endConversion). They turn the stored picture into
//                8-bit grey and record every call with its arguments, in order,
//                together with the kernel's live blocks and open handles at
//                that moment (which shows what the module released before).
//   LoadHost     the routines fltLoad calls: getInfo, answering from fltInfo
//                on a kernel handle of its own or with a preset answer, and a
//                rowSink that collects the rows and can be told to fail.
//
// The routines find their host through the request bitmap's hostReserved[1]
// (the module never touches it), which each host sets when it is made; getInfo, which gets no bitmap, through the
// calling thread's current LoadHost, set by LoadHost::makeRequest.
//
// Typical use:
//   vxtest::HostPicture picture = vxtest::HostPicture::grey({{0, 16}, {32, 255}});
//   vxtest::SaveHost saver(picture);
//   int32_t rc = saver.save("mem:out.eps");
//   vxtest::HostPicture target;
//   vxtest::LoadHost loader(target);
//   rc = loader.load("mem:out.eps");       // loader.rows holds what came
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/kernel.h"

namespace vxtest {

typedef std::vector<uint8_t> Bytes;

// A host bitmap. `pixels` holds `height` rows of `stride` bytes in the order
// the bitmap stores them (bottom row first when rowOrder is 2).
// Depths the grey conversion knows: 1 (most significant bit first, 1 is
// white), 4 (high half first, value x 17), 8 (grey) and 24 (blue, green, red;
// BT.601 luma rounded).
struct HostPicture {
    Bitmap bitmap;
    Bytes pixels;
    int32_t stride = 0;

    HostPicture();  // 0 x 0, 8 bits, every field of the record zero
    HostPicture(int32_t width, int32_t height, int32_t bitsPerPixel = 8, int32_t rowOrder = 0);
    // An 8-bit grey picture from rows given top row first; the rows are
    // stored as rowOrder says.
    static HostPicture grey(const std::vector<Bytes> &topFirst, int32_t rowOrder = 0);

    // Stored row `index` (as the bitmap stores them).
    uint8_t *storedRow(int32_t index);
    const uint8_t *storedRow(int32_t index) const;
    // The stored row that shows the picture's row `top` (0 = top).
    int32_t storedIndexOfTop(int32_t top) const;
    // Stored row `index` as `width` 8-bit grey samples; columns are taken
    // from the picture by nearest neighbour when width differs from its own.
    Bytes greyRow(int32_t index, int32_t width) const;
};

// Marks every field of the bitmap that the loader may write (a value it
// never writes itself), so that a test can tell what a load changed.
void markBitmap(Bitmap *bitmap);

// One call of a conversion routine as the module made it.
struct ConversionCall {
    enum Kind { BEGIN, CONVERT, END } kind;
    Bitmap *bitmap;
    // beginConversion and endConversion: the addresses they were given.
    Bitmap **convertedAddress = nullptr;
    uint32_t *flagsAddress = nullptr;
    uint8_t **rowBufferAddress = nullptr;
    HostWord *handleAddress = nullptr;
    int32_t outBitsPerPixel = 0;  // beginConversion
    int32_t one = 0;              // beginConversion and convertRow
    HostWord optionA = 0, optionB = 0;
    // convertRow: its arguments; endConversion: what the addresses held.
    Bitmap *converted = nullptr;
    uint8_t *rowBuffer = nullptr;
    HostWord handle = 0;
    int32_t row = 0;
    uint32_t flags = 0;  // convertRow's flags; *flagsAddress otherwise
    // The stand-in kernel at the moment of the call.
    int32_t liveBlocks = 0;
    int32_t openHandles = 0;
};

class SaveHost {
public:
    explicit SaveHost(HostPicture &picture);
    SaveHost(const SaveHost &) = delete;
    SaveHost &operator=(const SaveHost &) = delete;

    // Settings, read when the routines run.
    int32_t beginResult = 1;      // beginConversion's answer
    int32_t convertedWidth = -1;  // converted bitmap's size; -1: the picture's
    int32_t convertedHeight = -1;
    int32_t failConvertAt = -1;  // the n-th convertRow call (from 0) answers convertFailure
    int32_t convertFailure = 0;
    HostWord optionA = 0x1234, optionB = 0x5678;
    uint32_t flags = 0x40;  // the request's flags before the save
    // A careless host: beginConversion succeeds but stores no picture / buffer.
    bool storeNoConverted = false;
    bool storeNoRowBuffer = false;
    HostWord handleValue = 0xC0DE;  // what beginConversion stores as its handle

    // Records of the last save.
    std::vector<ConversionCall> calls;
    SaveRequest request;  // as fltSave left it (flags included)

    // A request for fileName whose routines are this host's; clears the records.
    SaveRequest &makeRequest(const std::string &fileName, int32_t bitsPerPixel = 8);
    // makeRequest, then fltSave.
    int32_t save(const std::string &fileName, int32_t bitsPerPixel = 8);

    // "begin convert(0) convert(1) end": the calls in order, for messages.
    std::string callTrace() const;
    std::vector<int32_t> convertedRows() const;  // row indices asked for, in order
    int32_t count(ConversionCall::Kind kind) const;

    Bitmap converted;  // the converted picture handed out
    Bytes rowBuffer;   // its one-row buffer

private:
    static int32_t VX_CALL begin(Bitmap *, Bitmap **, int32_t, uint32_t *, uint8_t **, int32_t,
                                 HostWord, HostWord, HostWord *);
    static int32_t VX_CALL convert(Bitmap *, Bitmap *, uint8_t *, int32_t, int32_t, uint32_t,
                                   HostWord, HostWord);
    static int32_t VX_CALL end(Bitmap *, Bitmap **, uint32_t *, uint8_t **, HostWord *);
    HostPicture &picture_;
    std::string fileName_;
    int32_t convertCalls_ = 0;
};

// One rowSink call.
struct RowSinkCall {
    Bitmap *bitmap;
    const uint8_t *row;
    int32_t lineCount;
    HostWord data;
};

class LoadHost {
public:
    explicit LoadHost(HostPicture &target);
    LoadHost(const LoadHost &) = delete;
    LoadHost &operator=(const LoadHost &) = delete;

    // getInfo: by default opens the file through the kernel, runs fltInfo on
    // the handle and closes it; with usePresetInfo it answers presetInfo and
    // presetResult instead.
    bool usePresetInfo = false;
    ImageInfo presetInfo = {};
    int32_t presetResult = 1;

    // rowSink: answers rowFailure for row failRowAt (from 0), 1 otherwise.
    int32_t failRowAt = -1;
    int32_t rowFailure = 0;
    // Bytes copied from each row; -1: (width x bitsPerPixel + 7) / 8 of the
    // bitmap as it stands at the call.
    int32_t rowBytes = -1;
    // Bytes of each row read before it is copied, so that the sanitizer build
    // catches a row buffer smaller than that.
    int32_t touchBytes = 0;
    HostWord rowSinkData = 0x5EED;

    // Records of the last load.
    int32_t getInfoCalls = 0;
    ImageInfo getInfoAnswer = {};  // what getInfo last gave the module
    std::vector<Bytes> rows;
    std::vector<RowSinkCall> sinkCalls;
    LoadRequest request;

    // A request for fileName whose routines are this host's; clears the
    // records and makes this the calling thread's current host.
    LoadRequest &makeRequest(const std::string &fileName, uint32_t readBufferSize = 4096);
    // makeRequest, then fltLoad.
    int32_t load(const std::string &fileName, uint32_t readBufferSize = 4096);

private:
    static int32_t VX_CALL getInfo(const char *fileName, ImageInfo *info);
    static int32_t VX_CALL rowSink(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                                   HostWord data);
    HostPicture &target_;
    std::string fileName_;
};

// Makes one krnWrite of the calling thread fall short while it lives: the
// n-th write from now (1 = the next) puts only its first `keep` bytes through
// (all but the last with ALL_BUT_ONE) and reports that count, or reports -1
// and writes nothing when keep is -1. A write asked for no more than keep
// goes through whole, as does every other write. It works by exchanging the
// kernel's write routine for this thread (krnExchangeIo) and puts it back
// when it goes. The fuzz targets' write faults are made of it.
class WriteFault {
public:
    enum { ALL_BUT_ONE = -2 };
    WriteFault(int32_t nth, int32_t keep);
    ~WriteFault();
    WriteFault(const WriteFault &) = delete;
    WriteFault &operator=(const WriteFault &) = delete;
    int32_t writesSeen() const { return seen_; }
    // The n-th write came and fell short of what it was asked for.
    bool fellShort() const { return fellShort_; }

private:
    static int32_t VX_CALL write(int32_t handle, const void *buffer, uint32_t count);
    KrnWriteFn slot_;
    WriteFault *outer_;
    int32_t nth_, keep_, seen_ = 0;
    bool fellShort_ = false;
};

// fltInfo on a kernel handle of fileName; RC_OPEN_FAILED when it will not open.
int32_t describeFile(const std::string &fileName, ImageInfo *info);
// The same through another fltInfo, such as a loaded module's.
int32_t describeFileWith(FltInfoFn fltInfo, const char *fileName, ImageInfo *info);

// A PostScript file whose image statement stands alone on its second line,
// the sample text right behind it:
//   "%!PS-Adobe-3.0 EPSF-3.0\r\n" + imageStatement + "\r\n" + samples
std::string psWithImage(const std::string &imageStatement, const std::string &samples);
// "W H B [W 0 0 -H 0 H] {currentfile picstr readhexstring pop} image", or
// with components > 1 "... false <components> colorimage".
std::string imageStatement(int32_t width, int32_t height, int32_t bitsPerSample,
                           int32_t components = 1);

// A width x height grey picture, top row first, whose sample at (x, y) is
// (x * across + y * down) mod 256.
std::vector<Bytes> greyRamp(int32_t width, int32_t height, int32_t across, int32_t down);
// What fltSave writes for an 8-bit grey picture of these rows (through a
// SaveHost, to a memory file it removes again); "" when the save fails.
// The writer's own golden is tests/raster/eps_writer_test.cpp: every other
// test that needs the writer's text makes it here.
std::string savedEps(const std::vector<Bytes> &topFirst);

// Memory files of the stand-in kernel, as std::string.
void putMemFile(const std::string &name, const std::string &bytes);
std::string memFile(const std::string &name);  // "" when there is none

// Bytes as upper-case hex digits, no separators.
std::string hexOf(const Bytes &bytes);

}  // namespace vxtest
