// The host routines of fltLoad: getInfo describes the file through the
// module's own fltInfo, rowSink writes every row it is handed to the
// output as it arrives.
#pragma once

#include <stdint.h>

#include <string>

#include "host/netpbm_write.h"
#include "module/vxeps.h"

struct RowCollector {
    std::string outPath;   // where the rows go
    bool started = false;  // geometry taken from the bitmap at the first row
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    uint32_t rowBytes = 0;
    uint32_t rows = 0;  // rows received
    NetpbmWriter output;
    std::string outputError;  // why the output could not be made or written
    std::string refusal;      // why a row was refused, when it was

    // Creates the output ("-": the standard output) for the bitmap as it
    // stands; an error text when that cannot be done.
    std::string beginOutput(const Bitmap &bitmap, uint32_t width, uint32_t height,
                            int32_t bitsPerPixel);
};

// Bytes of one row of `width` pixels at `bitsPerPixel`, or 0 when that is
// not a size the host can hold.
uint32_t rowBytesFor(int32_t width, int32_t bitsPerPixel);

// The fltInfo that describeFile asks; set before any load begins.
void setDescribingEntry(FltInfoFn fltInfo);

// What the latest describeFile answered: fltInfo's result and format code.
struct Description {
    int32_t rc = RC_OK;
    int32_t format = 0;
    int32_t width = 0;
    int32_t bitsPerPixel = 0;
};
Description latestDescription();

int32_t VX_CALL describeFile(const char *fileName, ImageInfo *info);
int32_t VX_CALL collectRow(Bitmap *bitmap, const uint8_t *row, int32_t lineCount,
                           HostWord rowSinkData);
