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
//
// The plain way does the same walk on the statement itself, copying each
// body in; it needs no memory of its own and is what the scan falls back
// on when the remembered outcomes cannot be kept.
#include "scan/expansion.h"

#include <stdlib.h>
#include <string.h>

#include "module/kernel.h"
#include "scan/words.h"

namespace {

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
        *shifts = spanIs(word, IMAGE_OPERATOR);
        return body;
    }
    if (wordAt(body.text, body.length, 2, &word)) {
        *shifts = spanIs(word, IMAGE_OPERATOR);
        return word;
    }
    *shifts = false;
    return body;
}

DefinitionExpansion *expansionOf(Expander *expander, int32_t index) {
    return &expander->chunks[index / EXPANSIONS_PER_CHUNK][index % EXPANSIONS_PER_CHUNK];
}

const char *substitutedStart(Expander *expander, int32_t index) {
    return expander->table->entries[index].text + expansionOf(expander, index)->start;
}

int compareTailWords(const void *a, const void *b) {
    const uint32_t x = ((const TailWord *)a)->hash;
    const uint32_t y = ((const TailWord *)b)->hash;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Walks text[0, length) from the end to its stop; the words behind the
// stop go to words[0, room) as far as they fit. Returns how many there are.
int32_t walkFromEnd(const DefinitionTable *table, const char *text, int32_t length,
                    DefinitionExpansion *e, TailWord *words, int32_t room) {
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
        StopKind kind = STOP_NONE;
        int32_t found = -1;
        uint32_t hash = 0;
        if (spanIs(word, IMAGE_OPERATOR)) {
            kind = STOP_IMAGE;
        } else if (spanIs(word, COLORIMAGE_OPERATOR)) {
            kind = STOP_COLOR;
        } else {
            hash = hashName(table, word);
            found = findHashedDefinition(table, word, hash);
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
        if (count < room)
            words[count] =
                TailWord{hash, (uint16_t)start, (uint16_t)word.length, TailWordRef{-1, 0}};
        count++;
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
    const Definition *named = &expander->table->entries[index];
    const uint32_t hash = named->nameHash;
    bool moved = false;
    for (TailWordRef ref = expander->buckets[hash & (uint32_t)(expander->bucketCount - 1)];
         ref.definition >= 0;) {
        DefinitionExpansion *e = expansionOf(expander, ref.definition);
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
    DefinitionExpansion *e = expansionOf(expander, index);
    const uint32_t mask = (uint32_t)expander->bucketCount - 1;
    for (int32_t k = 0; k < e->tailCount; k++) {
        TailWordRef *bucket = &expander->buckets[e->tail[k].hash & mask];
        e->tail[k].next = *bucket;
        *bucket = TailWordRef{(int16_t)index, (uint16_t)k};
    }
}

// Indexes the kept words of definition index, first spreading the words of
// definitions [0, index) over a larger table when they would crowd the
// buckets. False when the larger table cannot be had.
bool indexTail(Expander *expander, int32_t index) {
    const int32_t words = expander->indexedWords + expansionOf(expander, index)->tailCount;
    if (words > 2 * expander->bucketCount && expander->bucketCount < TAIL_BUCKETS_MOST) {
        int32_t count = expander->bucketCount;
        while (words > 2 * count && count < TAIL_BUCKETS_MOST)
            count *= 4;
        TailWordRef *larger = (TailWordRef *)krnAlloc((uint32_t)count * sizeof(TailWordRef));
        if (larger == nullptr)
            return false;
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
    return true;
}

// Where the chain of substitutions that starts with index ends, for every
// definition on the way that does not know it yet.
void resolveChain(Expander *expander, int32_t index) {
    const uint32_t generation = expander->generation;
    auto all = [expander](int32_t i) { return expansionOf(expander, i); };
    if (all(index)->chainGeneration == generation)
        return;
    const int32_t stamp = ++expander->pathStamp;
    int16_t path[DEFINITION_LIMIT];  // a chain visits each definition at most once
    int32_t count = 0;
    int32_t cycleStart = -1;
    for (int32_t x = index;;) {
        DefinitionExpansion *e = all(x);
        if (e->chainGeneration == generation)
            break;
        if (e->onPath == stamp) {
            for (cycleStart = count - 1; path[cycleStart] != x; cycleStart--) {
            }
            break;
        }
        e->onPath = stamp;
        path[count++] = (int16_t)x;
        if (e->stopKind != STOP_NAME)
            break;
        x = e->target;
    }

    int32_t resolvedFrom = count;
    if (cycleStart >= 0) {
        // Round the cycle for ever; the first shift is the nearest member
        // ahead that sets it, found by going round twice.
        for (int32_t i = cycleStart; i < count; i++) {
            DefinitionExpansion *e = all(path[i]);
            e->chainKind = CHAIN_ENDLESS;
            e->chainFinal = -1;
            e->chainSteps = COUNT_CAP;
            e->chainFirstShift = COUNT_CAP;
        }
        for (int32_t pass = 0; pass < 2; pass++) {
            for (int32_t i = count - 1; i >= cycleStart; i--) {
                DefinitionExpansion *e = all(path[i]);
                e->chainFirstShift = e->setsShift ? 1 : capped(1 + all(e->target)->chainFirstShift);
            }
        }
        for (int32_t i = cycleStart; i < count; i++)
            all(path[i])->chainGeneration = generation;
        resolvedFrom = cycleStart;
    }
    for (int32_t i = resolvedFrom - 1; i >= 0; i--) {
        DefinitionExpansion *e = all(path[i]);
        if (e->stopKind != STOP_NAME) {
            e->chainKind = e->stopKind == STOP_IMAGE   ? CHAIN_IMAGE
                           : e->stopKind == STOP_COLOR ? CHAIN_COLOR
                                                       : CHAIN_ABANDONED;
            e->chainFinal = path[i];
            e->chainSteps = 1;
            e->chainFirstShift = e->setsShift ? 1 : COUNT_CAP;
        } else {
            const DefinitionExpansion *next = all(e->target);
            e->chainKind = next->chainKind;
            e->chainFinal = next->chainFinal;
            e->chainSteps = capped(1 + next->chainSteps);
            e->chainFirstShift = e->setsShift ? 1 : capped(1 + next->chainFirstShift);
        }
        e->chainGeneration = generation;
    }
}

// "true N colorimage" reads each component from a source of its own, one
// after the other; taken as interleaved samples it would give a wrong
// picture, so it is not recognised. The word just before the component
// count tells.
bool sourcePerComponent(const char *statement, int32_t size) {
    int32_t blankAt;
    lastWord(statement, size, &blankAt);  // the operator
    if (blankAt < 1)
        return false;
    lastWord(statement, blankAt, &blankAt);  // the component count
    if (blankAt < 1)
        return false;
    return spanIs(lastWord(statement, blankAt, &blankAt), TRUE_WORD);
}

// The operator ends the statement[0, size): "image", or "colorimage" with
// its component count twelve places from the end, as in "false 3
// colorimage".
ExpansionResult operatorFound(const char *statement, int32_t size, bool color) {
    ExpansionResult result = {EXPANSION_FOUND, 1, color};
    if (color) {
        const int32_t count = size >= 12 ? (uint8_t)statement[size - 12] - '0' : 0;
        if (count < 1 || sourcePerComponent(statement, size))
            result.outcome = EXPANSION_NOT_RECOGNIZED;
        result.componentCount = count;
    }
    return result;
}

// Learns definition index, the next in table order: where the walk of its
// body stops, and whether its name moves the stop of a body learnt before.
// False when memory for it cannot be had.
bool noteDefinition(Expander *expander, int32_t index) {
    DefinitionExpansion **chunk = &expander->chunks[index / EXPANSIONS_PER_CHUNK];
    if (*chunk == nullptr) {
        *chunk = (DefinitionExpansion *)krnAlloc(
            (uint32_t)(EXPANSIONS_PER_CHUNK * sizeof(DefinitionExpansion)));
        if (*chunk == nullptr)
            return false;
    }
    DefinitionExpansion *e = expansionOf(expander, index);
    e->tail = nullptr;
    e->tailCount = 0;
    e->chainGeneration = 0;
    e->onPath = 0;
    expander->noted = index + 1;  // from here on its tail is released with the rest
    const DefinitionTable *table = expander->table;
    if (firstOfItsName(table, index) && learnName(expander, index))
        expander->generation += 1;

    const Definition *definition = &table->entries[index];
    bool shifts;
    const TextSpan text = substitutedText(definition, &shifts);
    e->start = (int32_t)(text.text - definition->text);
    e->length = text.length;
    e->setsShift = shifts;
    // Most bodies have a word or two behind their stop; a longer tail is
    // walked again into a block of its size.
    enum { WORDS_AT_HAND = 32 };
    TailWord atHand[WORDS_AT_HAND];
    TailWord *words = atHand;
    int32_t count = walkFromEnd(table, text.text, text.length, e, atHand, WORDS_AT_HAND);
    if (count == 0)
        return true;
    if (count > WORDS_AT_HAND) {
        words = (TailWord *)krnAlloc((uint32_t)count * (uint32_t)sizeof(TailWord));
        if (words == nullptr)
            return false;
        walkFromEnd(table, text.text, text.length, e, words, count);
    }
    if (count > 1) {
        qsort(words, (size_t)count, sizeof(TailWord), compareTailWords);
        count = keepLastOccurrences(words, count, text.text);
    }
    if (count <= TAIL_WORDS_IN_PLACE) {
        memcpy(e->tailInPlace, words, (size_t)count * sizeof(TailWord));
        if (words != atHand)
            krnFree(words);
        e->tail = e->tailInPlace;
    } else if (words == atHand) {
        e->tail = (TailWord *)krnAlloc((uint32_t)count * (uint32_t)sizeof(TailWord));
        if (e->tail == nullptr)
            return false;
        memcpy(e->tail, words, (size_t)count * sizeof(TailWord));
    } else {
        e->tail = words;
    }
    e->tailCount = count;
    return indexTail(expander, index);
}

void initExpander(Expander *expander, const DefinitionTable *table) {
    expander->table = table;
    expander->noted = 0;
    expander->generation = 1;
    expander->pathStamp = 0;
    memset(expander->chunks, 0, sizeof expander->chunks);
    expander->chunks[0] = expander->firstChunk;
    expander->buckets = expander->bucketsInPlace;
    expander->bucketCount = TAIL_BUCKETS_IN_PLACE;
    expander->indexedWords = 0;
    clearBuckets(expander->buckets, expander->bucketCount);
}

// Frees every block the expander took.
void releaseExpander(Expander *expander) {
    for (int32_t i = 0; i < expander->noted; i++) {
        DefinitionExpansion *e = expansionOf(expander, i);
        if (e->tail != nullptr && e->tail != e->tailInPlace)
            krnFree(e->tail);
        e->tail = nullptr;
    }
    expander->noted = 0;
    if (expander->buckets != expander->bucketsInPlace)
        krnFree(expander->buckets);
    expander->buckets = expander->bucketsInPlace;
    for (int32_t c = 1; c < EXPANSION_CHUNKS && expander->chunks[c] != nullptr; c++) {
        krnFree(expander->chunks[c]);
        expander->chunks[c] = nullptr;
    }
}

// The expander brought up to the table, begun on first need; null when the
// plain way is to be taken.
Expander *currentExpander(Expansion *expansion) {
    if (expansion->plainOnly)
        return nullptr;
    Expander *expander = &expansion->expander;
    if (!expansion->remembering) {
        initExpander(expander, expansion->table);
        expansion->remembering = true;
    }
    while (expander->noted < expansion->table->count) {
        if (!noteDefinition(expander, expander->noted)) {
            releaseExpander(expander);
            expansion->remembering = false;
            expansion->plainOnly = true;
            return nullptr;
        }
    }
    return expander;
}

// The chain of substitutions that starts at definition found, from what is
// remembered of it: one look-up in place of up to SUBSTITUTION_LIMIT copies.
ExpansionResult followChain(Expander *expander, int32_t found, char *statement, int32_t *length,
                            int32_t *operandShift) {
    const ExpansionResult abandoned = {EXPANSION_ABANDONED, 0, false};
    resolveChain(expander, found);
    const DefinitionExpansion *chain = expansionOf(expander, found);
    if (chain->chainFirstShift <= SUBSTITUTION_LIMIT)
        *operandShift = 1;
    if (chain->chainSteps > SUBSTITUTION_LIMIT || chain->chainKind == CHAIN_ABANDONED ||
        chain->chainKind == CHAIN_ENDLESS)
        return abandoned;
    const int32_t final = chain->chainFinal;
    const int32_t size = expansionOf(expander, final)->stopEnd;
    memcpy(statement, substitutedStart(expander, final), (size_t)size);
    statement[size] = 0;
    *length = size;
    return operatorFound(statement, size, chain->chainKind == CHAIN_COLOR);
}

}  // namespace

void initExpansion(Expansion *expansion, const DefinitionTable *table, bool remember) {
    expansion->table = table;
    expansion->remembering = false;
    expansion->plainOnly = !remember;
}

ExpansionResult expandStatement(Expansion *expansion, char *statement, int32_t *length,
                                int32_t *operandShift) {
    const ExpansionResult abandoned = {EXPANSION_ABANDONED, 0, false};
    const DefinitionTable *table = expansion->table;
    int32_t size = *length;
    int32_t substitutions = 0;
    while (size > 0) {
        int32_t blankAt;
        const TextSpan word = lastWord(statement, size, &blankAt);
        if (spanIs(word, IMAGE_OPERATOR) || spanIs(word, COLORIMAGE_OPERATOR)) {
            *length = size;
            statement[size] = 0;
            return operatorFound(statement, size, word.length == COLORIMAGE_OPERATOR.length);
        }
        const int32_t found = findDefinition(table, word);
        if (found >= 0) {
            Expander *expander = currentExpander(expansion);
            if (expander != nullptr)
                return followChain(expander, found, statement, length, operandShift);
            // The plain way: the body takes the statement's place and is
            // walked in turn.
            if (substitutions == SUBSTITUTION_LIMIT)
                return abandoned;
            substitutions++;
            bool shifts;
            const TextSpan text = substitutedText(&table->entries[found], &shifts);
            if (shifts)
                *operandShift = 1;
            memcpy(statement, text.text, (size_t)text.length);
            size = text.length;
            continue;
        }
        if (blankAt < 0)
            break;
        size = blankAt;
    }
    return abandoned;
}

void releaseExpansion(Expansion *expansion) {
    if (expansion->remembering)
        releaseExpander(&expansion->expander);
    expansion->remembering = false;
}
