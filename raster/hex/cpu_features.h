// What the CPU offers and the system lets a program use; the callers ask
// once for a whole file.
#pragma once

bool cpuHasSse2();
bool cpuHasSsse3();
// AVX2, and the system saves the 256-bit registers across a thread switch.
bool cpuHasAvx2();
// AVX-512 F, BW, VL, VBMI and VBMI2 (and BMI2), and the system saves the
// 512-bit and mask registers.
bool cpuHasAvx512();
