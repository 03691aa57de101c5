// The definitions met by the scan, looked up by name through a hash of the
// names: the earliest definition of a name is the one every look-up finds.
// The table is a few KB and lives in the scan's own frame, so that storing
// a definition costs its text's block and nothing else (under wine a
// per-call block cost a heap commit a call: bench/history.md, "Found while
// measuring, and mended since", 2026-12-23; the hash, 2026-12-22).
#pragma once

#include <stdint.h>

#include "scan/words.h"

enum {
    DEFINITION_LIMIT = 500,
    // Powers of two. The slots in use start few and grow fourfold whenever
    // the names would fill more than half of them, so that a scan of a few
    // definitions clears a few slots, not all of them.
    NAME_SLOT_COUNT = 1024,  // at least twice DEFINITION_LIMIT
    NAME_SLOTS_AT_FIRST = 64,
};

// A definition text: its name (the first word), a blank, its body. The text
// is a krnAlloc block of textLength + 1 bytes, owned by the table. A text
// comes from one statement, so its lengths fit 16 bits.
struct Definition {
    char *text;
    uint32_t nameHash;
    uint16_t textLength;
    uint16_t nameLength;
};

struct DefinitionTable {
    int32_t count;
    int32_t names;  // distinct names, each holding one slot
    uint32_t seed;
    uint32_t slotMask;  // slots in use, less one
    // A bit for each first byte and length of a name defined: most words a
    // scan looks up (numbers, operators) name nothing, and most of those are
    // told so here without hashing.
    uint32_t nameKeys[8];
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
// table owns it from now on.
void addDefinition(DefinitionTable *table, char *text, int32_t textLength, int32_t nameLength);

// True when no definition in front of entry index has its name.
bool firstOfItsName(const DefinitionTable *table, int32_t index);

// The definition's name and its body: the text from one character behind
// the name on, empty when the text is the name alone.
TextSpan definitionName(const Definition *definition);
TextSpan definitionBody(const Definition *definition);

// Frees every text, in table order; the entries stay counted.
void freeDefinitions(DefinitionTable *table);
