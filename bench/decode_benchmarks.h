// fltLoad against memcpy of the same bytes, measured in the same run.
#pragma once

void registerDecodeBenchmarks();
