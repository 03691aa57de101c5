// The depths the module's loader reads, in words, taken from its own table:
// the help lists them and load's refusal of another depth names them, so
// neither says anything the loader does not.
#pragma once

#include <string>

// The table's depths in increasing order, as a sentence lists them: "8, 24
// and 32" for a table of those three.
std::string loadableDepthsInWords();
