// Expansion by text substitution, bounded per statement.
#include "scan/expansion.h"

#include <string.h>

#include "scan/words.h"

namespace {

// The statement a substitution leaves: the body, or its word 2 alone when
// the body has no word 3. *shifts: the word in the operand's place is
// "image".
TextSpan substitutedText(const Definition *definition, bool *shifts) {
    const TextSpan body = definitionBody(definition);
    TextSpan word;
    if (wordAt(body.text, body.length, 3, &word)) {
        *shifts = spanIs(word, "image");
        return body;
    }
    if (wordAt(body.text, body.length, 2, &word)) {
        *shifts = spanIs(word, "image");
        return word;
    }
    *shifts = false;
    return body;
}

}  // namespace

void initExpander(Expander *expander, uint32_t seed) { initDefinitions(&expander->table, seed); }

ExpansionResult expandStatement(const Expander *expander, char *statement, int32_t *length,
                                int32_t *operandShift) {
    ExpansionResult result = {EXPANSION_ABANDONED, 0, false};
    int32_t substitutions = 0;
    int32_t size = *length;
    for (;;) {
        if (size == 0)
            break;
        int32_t blankAt;
        const TextSpan word = lastWord(statement, size, &blankAt);
        if (spanIs(word, "image")) {
            result.outcome = EXPANSION_FOUND;
            result.componentCount = 1;
            break;
        }
        if (spanIs(word, "colorimage")) {
            // The component count is the character twelve places from the
            // end, as in "false 3 colorimage".
            result.colorOperator = true;
            const int32_t count = size >= 12 ? (uint8_t)statement[size - 12] - '0' : 0;
            if (count < 1) {
                result.outcome = EXPANSION_NOT_RECOGNIZED;
                break;
            }
            result.outcome = EXPANSION_FOUND;
            result.componentCount = count;
            break;
        }
        const int32_t found = expander != nullptr ? findDefinition(&expander->table, word) : -1;
        if (found >= 0) {
            if (substitutions == SUBSTITUTION_LIMIT)
                break;
            substitutions += 1;
            bool shifts;
            const TextSpan text = substitutedText(&expander->table.entries[found], &shifts);
            memmove(statement, text.text, (size_t)text.length);
            size = text.length;
            statement[size] = 0;
            if (shifts)
                *operandShift = 1;
            continue;
        }
        if (blankAt < 0)
            break;
        size = blankAt;
        statement[size] = 0;
    }
    *length = size;
    return result;
}
