// The definitions met by the scan, looked up by name through a hash of the
// names: the earliest definition of a name is the one every look-up finds.
#pragma once

#include <stdint.h>

#include "scan/words.h"

enum {
    DEFINITION_LIMIT = 500,
    NAME_SLOT_COUNT = 1024,  // a power of two, above twice DEFINITION_LIMIT
};

// A definition text: its name (the first word), a blank, its body. The text
// is a krnAlloc block of textLength + 1 bytes, owned by the table.
struct Definition {
    char *text;
    int32_t textLength;
    int32_t nameLength;
    uint32_t nameHash;
};

struct DefinitionTable {
    int32_t count;
    uint32_t seed;
    Definition entries[DEFINITION_LIMIT];
    // 1 + index of the first definition of a name; 0 marks a free slot.
    int16_t slots[NAME_SLOT_COUNT];
};

void initDefinitions(DefinitionTable *table, uint32_t seed);

// Index of the first definition named name, or -1.
int32_t findDefinition(const DefinitionTable *table, TextSpan name);

// The hash the table keeps for a name, and the look-up with it.
uint32_t hashName(const DefinitionTable *table, TextSpan name);
int32_t findHashedDefinition(const DefinitionTable *table, TextSpan name, uint32_t hash);

// Puts text in the next entry (count must be below DEFINITION_LIMIT); the
// table owns it from now on. True when no earlier definition had its name.
bool addDefinition(DefinitionTable *table, char *text, int32_t textLength, int32_t nameLength);

// The definition's name and its body: the text from one character behind
// the name on, empty when the text is the name alone.
TextSpan definitionName(const Definition *definition);
TextSpan definitionBody(const Definition *definition);

// Frees every text, in table order; the entries stay counted.
void freeDefinitions(DefinitionTable *table);
