// Expansion by text substitution, bounded per statement, with what each
// substitution leads to remembered per definition.
//
// Substituting a definition makes its body (or the body's word 2 alone)
// the statement, and the expansion walks that from the end: words that are
// neither an operator nor a defined name are cut off, an operator ends the
// expansion, a defined name is substituted in turn. Each definition keeps
// the word that walk stops at; the chain of such stops ends in an operator,
// in a body without either, or runs round a cycle, and is resolved once per
// state of the table for every definition on it.
#include "scan/expansion.h"

#include <stdlib.h>
#include <string.h>

#include "module/kernel.h"
#include "scan/words.h"

namespace {

enum StopKind : int8_t { STOP_NONE, STOP_IMAGE, STOP_COLOR, STOP_NAME };
enum ChainKind : int8_t { CHAIN_ABANDONED, CHAIN_IMAGE, CHAIN_COLOR, CHAIN_ENDLESS };

// Counts past the limit are all alike; the cap keeps sums from growing.
const int32_t COUNT_CAP = 2 * SUBSTITUTION_LIMIT + 1;

int32_t capped(int32_t count) { return count < COUNT_CAP ? count : COUNT_CAP; }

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

const char *substitutedStart(const Expander *expander, int32_t index) {
    return expander->table.entries[index].text + expander->expansions[index].start;
}

int compareTailWords(const void *a, const void *b) {
    const uint32_t x = ((const TailWord *)a)->hash;
    const uint32_t y = ((const TailWord *)b)->hash;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Walks text[0, length) from the end to its stop, and gathers the words
// behind the stop in the scratch area; returns how many.
int32_t walkFromEnd(Expander *expander, const char *text, int32_t length, DefinitionExpansion *e) {
    e->stopKind = STOP_NONE;
    e->stopStart = -1;
    e->stopEnd = 0;
    e->target = -1;
    int32_t count = 0;
    int32_t size = length;
    while (size > 0) {
        int32_t blankAt;
        const TextSpan word = lastWord(text, size, &blankAt);
        const int32_t start = (int32_t)(word.text - text);
        int8_t kind = STOP_NONE;
        int32_t found = -1;
        uint32_t hash = 0;
        if (spanIs(word, "image")) {
            kind = STOP_IMAGE;
        } else if (spanIs(word, "colorimage")) {
            kind = STOP_COLOR;
        } else {
            hash = hashName(&expander->table, word);
            found = findHashedDefinition(&expander->table, word, hash);
            if (found >= 0)
                kind = STOP_NAME;
        }
        if (kind != STOP_NONE) {
            e->stopKind = kind;
            e->stopStart = start;
            e->stopEnd = size;
            e->target = found;
            break;
        }
        expander->scratch[count++] =
            TailWord{hash, (uint16_t)start, (uint16_t)word.length, TailWordRef{-1, 0}};
        if (blankAt < 0)
            break;
        size = blankAt;
    }
    return count;
}

// Only a word's last occurrence can become a stop: of the words sorted by
// hash, keeps one entry per text, the one furthest on. Returns the count.
int32_t keepLastOccurrences(TailWord *words, int32_t count, const char *text) {
    int32_t kept = 0;
    for (int32_t runStart = 0; runStart < count;) {
        int32_t runEnd = runStart + 1;
        while (runEnd < count && words[runEnd].hash == words[runStart].hash)
            runEnd++;
        const int32_t keptStart = kept;
        for (int32_t i = runStart; i < runEnd; i++) {
            const TailWord w = words[i];
            int32_t k = keptStart;
            while (k < kept && !(words[k].length == w.length &&
                                 memcmp(text + words[k].start, text + w.start, w.length) == 0))
                k++;
            if (k == kept)
                words[kept++] = w;
            else if (w.start > words[k].start)
                words[k].start = w.start;
        }
        runStart = runEnd;
    }
    return kept;
}

// A name defined for the first time: every body that holds it behind its
// stop now stops there. Only the bodies holding a word of the name's bucket
// are visited. True when any stop moved.
bool learnName(Expander *expander, int32_t index) {
    const Definition *named = &expander->table.entries[index];
    const uint32_t hash = named->nameHash;
    bool moved = false;
    for (TailWordRef ref = expander->buckets[hash & (uint32_t)(expander->bucketCount - 1)]; ref.definition >= 0;) {
        DefinitionExpansion *e = &expander->expansions[ref.definition];
        const TailWord &w = e->tail[ref.word];
        if (w.hash == hash && w.start > e->stopStart && w.length == named->nameLength &&
            memcmp(substitutedStart(expander, ref.definition) + w.start, named->text,
                   (size_t)w.length) == 0) {
            e->stopKind = STOP_NAME;
            e->stopStart = w.start;
            e->stopEnd = w.start + w.length;
            e->target = index;
            moved = true;
        }
        ref = w.next;
    }
    return moved;
}

void clearBuckets(TailWordRef *buckets, int32_t count) {
    // All bits set: definition -1 in every bucket.
    memset(buckets, 0xff, (size_t)count * sizeof(TailWordRef));
}

// Puts the kept words of definition index into the buckets.
void linkTail(Expander *expander, int32_t index) {
    DefinitionExpansion *e = &expander->expansions[index];
    const uint32_t mask = (uint32_t)expander->bucketCount - 1;
    for (int32_t k = 0; k < e->tailCount; k++) {
        TailWordRef *bucket = &expander->buckets[e->tail[k].hash & mask];
        e->tail[k].next = *bucket;
        *bucket = TailWordRef{(int16_t)index, (uint16_t)k};
    }
}

// Indexes the kept words of definition index, first spreading the words of
// definitions [0, index) over a larger table when they would crowd the
// buckets. RC_OK or RC_OUT_OF_MEMORY.
int32_t indexTail(Expander *expander, int32_t index) {
    const int32_t words = expander->indexedWords + expander->expansions[index].tailCount;
    if (words > 2 * expander->bucketCount && expander->bucketCount < TAIL_BUCKETS_MOST) {
        int32_t count = expander->bucketCount;
        while (words > 2 * count && count < TAIL_BUCKETS_MOST)
            count *= 4;
        TailWordRef *larger = (TailWordRef *)krnAlloc((uint32_t)count * sizeof(TailWordRef));
        if (larger == nullptr)
            return RC_OUT_OF_MEMORY;
        clearBuckets(larger, count);
        if (expander->buckets != expander->bucketsInPlace)
            krnFree(expander->buckets);
        expander->buckets = larger;
        expander->bucketCount = count;
        for (int32_t i = 0; i < index; i++)
            linkTail(expander, i);
    }
    linkTail(expander, index);
    expander->indexedWords = words;
    return RC_OK;
}

// Where the chain of substitutions that starts with index ends, for every
// definition on the way that does not know it yet.
void resolveChain(Expander *expander, int32_t index) {
    const uint32_t generation = expander->generation;
    DefinitionExpansion *const all = expander->expansions;
    if (all[index].chainGeneration == generation)
        return;
    const int32_t stamp = ++expander->pathStamp;
    int32_t *path = expander->path;
    int32_t count = 0;
    int32_t cycleStart = -1;
    for (int32_t x = index;;) {
        DefinitionExpansion *e = &all[x];
        if (e->chainGeneration == generation)
            break;
        if (e->onPath == stamp) {
            for (cycleStart = count - 1; path[cycleStart] != x; cycleStart--) {
            }
            break;
        }
        e->onPath = stamp;
        path[count++] = x;
        if (e->stopKind != STOP_NAME)
            break;
        x = e->target;
    }

    int32_t resolvedFrom = count;
    if (cycleStart >= 0) {
        // Round the cycle for ever; the first shift is the nearest member
        // ahead that sets it, found by going round twice.
        for (int32_t i = cycleStart; i < count; i++) {
            DefinitionExpansion *e = &all[path[i]];
            e->chainKind = CHAIN_ENDLESS;
            e->chainFinal = -1;
            e->chainSteps = COUNT_CAP;
            e->chainFirstShift = COUNT_CAP;
        }
        for (int32_t pass = 0; pass < 2; pass++) {
            for (int32_t i = count - 1; i >= cycleStart; i--) {
                DefinitionExpansion *e = &all[path[i]];
                e->chainFirstShift = e->setsShift ? 1 : capped(1 + all[e->target].chainFirstShift);
            }
        }
        for (int32_t i = cycleStart; i < count; i++)
            all[path[i]].chainGeneration = generation;
        resolvedFrom = cycleStart;
    }
    for (int32_t i = resolvedFrom - 1; i >= 0; i--) {
        DefinitionExpansion *e = &all[path[i]];
        if (e->stopKind != STOP_NAME) {
            e->chainKind = e->stopKind == STOP_IMAGE   ? CHAIN_IMAGE
                           : e->stopKind == STOP_COLOR ? CHAIN_COLOR
                                                       : CHAIN_ABANDONED;
            e->chainFinal = path[i];
            e->chainSteps = 1;
            e->chainFirstShift = e->setsShift ? 1 : COUNT_CAP;
        } else {
            const DefinitionExpansion *next = &all[e->target];
            e->chainKind = next->chainKind;
            e->chainFinal = next->chainFinal;
            e->chainSteps = capped(1 + next->chainSteps);
            e->chainFirstShift = e->setsShift ? 1 : capped(1 + next->chainFirstShift);
        }
        e->chainGeneration = generation;
    }
}

// The operator ends the statement[0, size): "image", or "colorimage" with
// its component count twelve places from the end, as in "false 3
// colorimage".
ExpansionResult operatorFound(const char *statement, int32_t size, bool color) {
    ExpansionResult result = {EXPANSION_FOUND, 1, color};
    if (color) {
        const int32_t count = size >= 12 ? (uint8_t)statement[size - 12] - '0' : 0;
        if (count < 1)
            result.outcome = EXPANSION_NOT_RECOGNIZED;
        result.componentCount = count;
    }
    return result;
}

}  // namespace

void initExpander(Expander *expander, uint32_t seed) {
    initDefinitions(&expander->table, seed);
    expander->generation = 1;
    expander->pathStamp = 0;
    expander->buckets = expander->bucketsInPlace;
    expander->bucketCount = TAIL_BUCKETS_IN_PLACE;
    expander->indexedWords = 0;
    clearBuckets(expander->buckets, expander->bucketCount);
}

int32_t noteDefinition(Expander *expander, int32_t index, bool newName) {
    DefinitionExpansion *e = &expander->expansions[index];
    e->tail = nullptr;
    e->tailCount = 0;
    e->chainGeneration = 0;
    e->onPath = 0;
    if (newName && learnName(expander, index))
        expander->generation += 1;

    const Definition *definition = &expander->table.entries[index];
    bool shifts;
    const TextSpan text = substitutedText(definition, &shifts);
    e->start = (int32_t)(text.text - definition->text);
    e->length = text.length;
    e->setsShift = shifts;
    int32_t count = walkFromEnd(expander, text.text, text.length, e);
    if (count == 0)
        return RC_OK;
    qsort(expander->scratch, (size_t)count, sizeof(TailWord), compareTailWords);
    count = keepLastOccurrences(expander->scratch, count, text.text);
    e->tail = count <= TAIL_WORDS_IN_PLACE
                  ? e->tailInPlace
                  : (TailWord *)krnAlloc((uint32_t)(count * (int32_t)sizeof(TailWord)));
    if (e->tail == nullptr)
        return RC_OUT_OF_MEMORY;
    memcpy(e->tail, expander->scratch, (size_t)count * sizeof(TailWord));
    e->tailCount = count;
    return indexTail(expander, index);
}

ExpansionResult expandStatement(Expander *expander, char *statement, int32_t *length,
                                int32_t *operandShift) {
    const ExpansionResult abandoned = {EXPANSION_ABANDONED, 0, false};
    int32_t size = *length;
    while (size > 0) {
        int32_t blankAt;
        const TextSpan word = lastWord(statement, size, &blankAt);
        if (spanIs(word, "image") || spanIs(word, "colorimage")) {
            *length = size;
            statement[size] = 0;
            return operatorFound(statement, size, word.length == 10);
        }
        const int32_t found = expander != nullptr ? findDefinition(&expander->table, word) : -1;
        if (found >= 0) {
            resolveChain(expander, found);
            const DefinitionExpansion *chain = &expander->expansions[found];
            if (chain->chainFirstShift <= SUBSTITUTION_LIMIT)
                *operandShift = 1;
            if (chain->chainSteps > SUBSTITUTION_LIMIT || chain->chainKind == CHAIN_ABANDONED ||
                chain->chainKind == CHAIN_ENDLESS)
                return abandoned;
            const int32_t final = chain->chainFinal;
            size = expander->expansions[final].stopEnd;
            memcpy(statement, substitutedStart(expander, final), (size_t)size);
            statement[size] = 0;
            *length = size;
            return operatorFound(statement, size, chain->chainKind == CHAIN_COLOR);
        }
        if (blankAt < 0)
            break;
        size = blankAt;
    }
    return abandoned;
}

void releaseExpander(Expander *expander) {
    for (int32_t i = 0; i < expander->table.count; i++) {
        DefinitionExpansion *e = &expander->expansions[i];
        if (e->tail != nullptr && e->tail != e->tailInPlace)
            krnFree(e->tail);
        e->tail = nullptr;
    }
    if (expander->buckets != expander->bucketsInPlace)
        krnFree(expander->buckets);
    expander->buckets = expander->bucketsInPlace;
}
