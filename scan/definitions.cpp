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

uint32_t nameKey(TextSpan name) {
    return ((uint8_t)name.text[0] + 37u * (uint32_t)name.length) & 255u;
}

bool nameMatches(const Definition *entry, uint32_t hash, TextSpan name) {
    return entry->nameHash == hash && spanEquals(name, entry->text, entry->nameLength);
}

// Gives definition index a slot unless its name has one: true when it got it.
bool placeName(DefinitionTable *table, int32_t index) {
    const Definition *entry = &table->entries[index];
    const TextSpan name = {entry->text, (int32_t)entry->nameLength};
    for (uint32_t slot = entry->nameHash & table->slotMask;; slot = (slot + 1) & table->slotMask) {
        const int32_t held = table->slots[slot];
        if (held == 0) {
            table->slots[slot] = (int16_t)(index + 1);
            return true;
        }
        if (nameMatches(&table->entries[held - 1], entry->nameHash, name))
            return false;
    }
}

// Spreads the names over four times the slots. Placing the definitions
// again in table order gives each name its first definition again.
void widenSlots(DefinitionTable *table) {
    const uint32_t count = (table->slotMask + 1) * 4;
    table->slotMask = count - 1;
    memset(table->slots, 0, count * sizeof table->slots[0]);
    for (int32_t i = 0; i < table->count; i++)
        placeName(table, i);
}

}  // namespace

void initDefinitions(DefinitionTable *table, uint32_t seed) {
    table->count = 0;
    table->names = 0;
    table->seed = seed;
    table->slotMask = NAME_SLOTS_AT_FIRST - 1;
    memset(table->nameKeys, 0, sizeof table->nameKeys);
    memset(table->slots, 0, NAME_SLOTS_AT_FIRST * sizeof table->slots[0]);
}

uint32_t hashName(const DefinitionTable *table, TextSpan name) {
    return hashText(table->seed, name.text, name.length);
}

int32_t findDefinition(const DefinitionTable *table, TextSpan name) {
    // No definition has an empty name.
    if (name.length == 0)
        return -1;
    const uint32_t key = nameKey(name);
    if ((table->nameKeys[key >> 5] & (1u << (key & 31))) == 0)
        return -1;
    return findHashedDefinition(table, name, hashName(table, name));
}

int32_t findHashedDefinition(const DefinitionTable *table, TextSpan name, uint32_t hash) {
    for (uint32_t slot = hash & table->slotMask;; slot = (slot + 1) & table->slotMask) {
        const int32_t held = table->slots[slot];
        if (held == 0)
            return -1;
        if (nameMatches(&table->entries[held - 1], hash, name))
            return held - 1;
    }
}

void addDefinition(DefinitionTable *table, char *text, int32_t textLength, int32_t nameLength) {
    if (2 * (uint32_t)(table->names + 1) > table->slotMask + 1 &&
        table->slotMask + 1 < NAME_SLOT_COUNT) {
        // Perhaps a name seen before, which needs no slot; widening early
        // changes nothing but where the names lie. The slots are widened
        // before the new entry counts: placed by the widening, its name
        // would seem to be known already, and it would never be counted
        // nor its key noted.
        widenSlots(table);
    }
    const int32_t index = table->count;
    Definition *entry = &table->entries[index];
    entry->text = text;
    entry->textLength = (uint16_t)textLength;
    entry->nameLength = (uint16_t)nameLength;
    entry->nameHash = hashText(table->seed, text, nameLength);
    table->count += 1;
    if (placeName(table, index)) {
        table->names += 1;
        const uint32_t key = nameKey(TextSpan{text, nameLength});
        table->nameKeys[key >> 5] |= 1u << (key & 31);
    }
}

bool firstOfItsName(const DefinitionTable *table, int32_t index) {
    const Definition *entry = &table->entries[index];
    return findHashedDefinition(table, definitionName(entry), entry->nameHash) == index;
}

TextSpan definitionName(const Definition *definition) {
    return TextSpan{definition->text, (int32_t)definition->nameLength};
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
