// The PostScript scan written the plain way: every look-up walks the
// definitions, every substitution copies the body and expands it again.
// Slow on purpose; the module's scan must give exactly its answers. An
// independent oracle: it shares none of the scan's code but the reader's
// interfaces (reader_interfaces.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/vxeps.h"

// A statement that begins with "/" and ends in "def".
bool isDefinitionStatement(const std::string &statement);

// What the scan stores for a definition statement: the text without the
// slash, the "def" and the character in front of it, in a block of that
// length and one more byte; an abbreviation of "bind def" or "load def"
// ("/bd {bind def} bind def", the match followed by two more characters)
// keeps its name and " def", and its name closes definitions from then on.
// False when the statement is no definition or has no name.
struct ReferenceDefinition {
    std::string text;
    std::string name;
    uint32_t blockSize;
    bool abbreviation;
};
bool referenceDefinition(const std::string &statement, ReferenceDefinition *definition);

// Scans the open handle from its start as fltInfo does for a "%!PS" file
// and fills info the same way. The handle is left where the scan stopped.
// blocks, unless null, receives the sizes of the blocks the scan's text
// asks for, in order: the statement buffer, then each definition text
// stored (as long as the statement that defines it, less "def" and the
// character in front of that).
int32_t referenceScan(int32_t handle, ImageInfo *info, std::vector<uint32_t> *blocks = nullptr);
