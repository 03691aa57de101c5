// The load target's host-callback mode: a host whose getInfo and rowSink,
// chosen by the input, work through the kernel and the module in the middle
// of the load: files of their own opened, written, sought and closed,
// fltInfo, fltLoad and fltSave entered again, a thread started that loads.
// Each piece of work checks its own answers; the load target checks the
// outer load as ever.
//
// The mode is on when bit 6 of the load target's bitmap byte is set. The
// input's last SCRIPT_BYTES bytes are then the script, not the file: byte 0
// what getInfo does, byte i (1 to 5) what rowSink does at row i. A byte's
// low three bits are the work, its high five a parameter:
//   0 nothing
//   1 append parameter + 1 bytes to the host's own file (open, seek to the
//     end, write, close)
//   2 write two bytes over the host's own file at parameter (wrapped to its
//     size), reading back what stands there first
//   3 fltInfo of a PostScript file      4 fltLoad of a PostScript file
//   5 fltInfo and fltLoad of a file with a TIFF preview (refused inside a
//     format-63 load's rowSink, which is a delegation running)
//   6 fltSave of a small picture, then fltInfo of what it wrote
//   7 a thread that loads the PostScript file and the preview, joined at once
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz/faults.h"

namespace fuzzhost {

enum { SCRIPT_BYTES = 6, MODE_BIT = 0x40 };

// The bytes of the input that are the file, and the plan the run keeps: in
// the mode the script comes off the end and no fault is planned (the
// host's own calls would move every count a plan aims at).
size_t fileBytes(uint8_t bitmapByte, size_t bytesLeft);
fuzzrun::FaultPlan planFor(uint8_t bitmapByte, const fuzzrun::FaultPlan &plan);

// Starts a load in the mode (nothing happens when it is off) with the
// script in [script, end) (missing bytes are 0), for the format that getInfo
// will tell.
void begin(uint8_t bitmapByte, const uint8_t *script, const uint8_t *end, int32_t toldFormat);
void onGetInfo();
void onRow(int64_t row);
// After the load: the host's own file holds what it wrote; its files go.
void finish();

}  // namespace fuzzhost
