// The benchmarks of fltLoad, fltSave and fltInfo.
#pragma once

void registerEntryBenchmarks();
