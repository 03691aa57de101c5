// Texts built to make a scan without bounds or memory work without end, of
// up to `size` bytes each: the work-bound test holds the module's kernel
// calls to their size, the benchmark times the two ways of expansion on
// them. fuzz/make_seeds.py --large writes the same shapes as seeds.
#pragma once

#include <stddef.h>

#include <string>

namespace vxtest {

// A chain of `links` long bodies, each calling the next, called again and
// again: every call runs down the whole chain.
std::string definitionChainText(size_t size, int links = 100, int filler = 1200);
// Procedures that call themselves or each other, called again and again;
// then an operand that names itself.
std::string selfCallsText(size_t size);
// Long bodies whose words are defined one by one between calls: what a call
// leads to changes with each definition stored.
std::string redefinitionsText(size_t size);
// 600 definitions, then statements that end in the last of them.
std::string manyDefinitionsText(size_t size);
// Digits with a letter behind them: each line a statement whose words are
// long numbers compared with every definition.
std::string digitRunsText(size_t size);
// An 8-bit image of 1000 pixels a row and its rows.
std::string bigRasterText(size_t size);
// 250 bodies of 500 words that name nothing, then 250 new names, each
// followed by a call: every new name could move where any body's walk
// stops.
std::string longTailsText();
// `definitions` short definitions, each calling the next, then as many
// calls of the first.
std::string callChainText(int definitions);

}  // namespace vxtest
