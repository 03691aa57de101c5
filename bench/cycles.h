// The time-stamp counter's ticks a second, for figures in cycles a byte.
#pragma once

// Measured once against the steady clock (about 50 ms). The counter ticks
// at the processor's nominal rate whatever its clock does at the moment, so
// these are nominal cycles; 0 where there is no such counter.
double tscTicksPerSecond();
