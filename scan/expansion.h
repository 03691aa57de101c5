// Expansion of a statement: its words are taken from the end until one is
// the image operator or the name of a definition, whose body then takes the
// statement's place.
#pragma once

#include <stdint.h>

#include "scan/definitions.h"

enum {
    SUBSTITUTION_LIMIT = 500,  // per statement; the next one abandons it
};

enum ExpansionOutcome {
    EXPANSION_ABANDONED,       // no operator: the scan reads the next statement
    EXPANSION_FOUND,           // the statement ends in the operator
    EXPANSION_NOT_RECOGNIZED,  // "colorimage" without a usable component count
};

struct ExpansionResult {
    ExpansionOutcome outcome;
    int32_t componentCount;    // for EXPANSION_FOUND
    bool colorOperator;        // "colorimage" rather than "image"
};

// The expansion's working state for one scan: the definitions and what is
// known of expanding each of them.
struct Expander {
    DefinitionTable table;
};

void initExpander(Expander *expander, uint32_t seed);

// Expands statement[0, *length) in place (the buffer holds
// STATEMENT_BUFFER_SIZE bytes); expander may be null while no definition is
// stored. *length follows the statement; a substitution whose body names
// "image" in its place sets *operandShift to 1.
ExpansionResult expandStatement(const Expander *expander, char *statement, int32_t *length,
                                int32_t *operandShift);
