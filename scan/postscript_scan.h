// The PostScript scan behind fltInfo: the statement that draws the picture
// of a file that begins "%!PS", and the operands in front of its operator.
#pragma once

#include "module/vxeps.h"

// What the image statement says of its samples beyond ImageInfo, whose
// bitsPerPixel is the bits per sample alone unless they are 8: the loader
// needs it to refuse colour it cannot read.
struct ImageSamples {
    int32_t componentCount;  // 1 for "image"; for "colorimage" as its statement gives it
    int32_t bitsPerSample;
};

// Scans the file behind request->fileHandle from its start and fills
// request->info, and *samples when it is not null. statementBuffer
// (STATEMENT_BUFFER_SIZE bytes from krnAlloc, see scan/statement.h) is
// handed over: the scan frees it on every exit, before the definition
// texts. RC_OK with the handle just behind the image statement, where the
// samples begin; RC_NOT_RECOGNIZED; or RC_OUT_OF_MEMORY.
int32_t scanPostScript(InfoRequest *request, char *statementBuffer,
                       ImageSamples *samples = nullptr);

enum ExpansionWay { EXPANSION_REMEMBERED, EXPANSION_PLAIN };

// The same scan with the way of expansion chosen: fltInfo takes the
// remembered one; the plain one, which gives the same answers and leaves the
// handle in the same place, is there for the benchmark and the tests that
// hold the two to each other.
int32_t scanPostScriptWith(InfoRequest *request, char *statementBuffer, ExpansionWay way,
                           ImageSamples *samples = nullptr);
