// The number an operand word stands for.
#pragma once

#include "scan/words.h"

// Decimal digits with "[" and "]" passed over: the value, 0 for a word
// without digits, -1 for any other character or a value above 2^31 - 1.
int32_t parseOperand(TextSpan word);
