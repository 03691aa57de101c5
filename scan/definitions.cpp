// Name look-ups in constant time: open addressing over the names' hashes.
// Only a name's first definition gets a slot, which keeps "the earliest
// definition counts" without ever walking the table.
#include "scan/definitions.h"

#include <string.h>

#include "module/kernel.h"

namespace {

// The seed differs from call to call, so that no file can be made whose
// names all fall on one slot.
uint32_t hashText(uint32_t seed, const char *text, int32_t length) {
    uint32_t h = 2166136261u ^ seed;
    for (int32_t i = 0; i < length; i++) {
        h ^= (uint8_t)text[i];
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

bool nameMatches(const Definition *entry, uint32_t hash, TextSpan name) {
    return entry->nameHash == hash && entry->nameLength == name.length &&
           memcmp(entry->text, name.text, (size_t)name.length) == 0;
}

}  // namespace

void initDefinitions(DefinitionTable *table, uint32_t seed) {
    table->count = 0;
    table->seed = seed;
    memset(table->slots, 0, sizeof table->slots);
}

uint32_t hashName(const DefinitionTable *table, TextSpan name) {
    return hashText(table->seed, name.text, name.length);
}

int32_t findDefinition(const DefinitionTable *table, TextSpan name) {
    return findHashedDefinition(table, name, hashName(table, name));
}

int32_t findHashedDefinition(const DefinitionTable *table, TextSpan name, uint32_t hash) {
    for (uint32_t slot = hash & (NAME_SLOT_COUNT - 1);; slot = (slot + 1) & (NAME_SLOT_COUNT - 1)) {
        const int32_t held = table->slots[slot];
        if (held == 0)
            return -1;
        if (nameMatches(&table->entries[held - 1], hash, name))
            return held - 1;
    }
}

bool addDefinition(DefinitionTable *table, char *text, int32_t textLength, int32_t nameLength) {
    const int32_t index = table->count;
    Definition *entry = &table->entries[index];
    entry->text = text;
    entry->textLength = textLength;
    entry->nameLength = nameLength;
    entry->nameHash = hashText(table->seed, text, nameLength);
    table->count += 1;

    const TextSpan name = {text, nameLength};
    for (uint32_t slot = entry->nameHash & (NAME_SLOT_COUNT - 1);;
         slot = (slot + 1) & (NAME_SLOT_COUNT - 1)) {
        const int32_t held = table->slots[slot];
        if (held == 0) {
            table->slots[slot] = (int16_t)(index + 1);
            return true;
        }
        if (nameMatches(&table->entries[held - 1], entry->nameHash, name))
            return false;
    }
}

TextSpan definitionName(const Definition *definition) {
    return TextSpan{definition->text, definition->nameLength};
}

TextSpan definitionBody(const Definition *definition) {
    if (definition->nameLength >= definition->textLength)
        return TextSpan{definition->text + definition->textLength, 0};
    const int32_t start = definition->nameLength + 1;
    return TextSpan{definition->text + start, definition->textLength - start};
}

void freeDefinitions(DefinitionTable *table) {
    for (int32_t i = 0; i < table->count; i++)
        krnFree(table->entries[i].text);
}
