// Expansion of a statement: its words are taken from the end until one is
// the image operator or the name of a definition, whose body then takes the
// statement's place, and so on.
//
// What follows a substitution depends only on the definition substituted
// and the table as it stands. So each definition knows where in its body
// that walk from the end stops, and where the chain of substitutions that
// starts with it ends, how many substitutions it takes and which of them
// first puts "image" in the operand's place; a call then costs one look-up
// instead of hundreds of copies. Only a name defined for the first time can
// change where a body's walk stops, and only for bodies that hold that name
// behind their stop: each body keeps those words, by hash, for that moment,
// and an index from a word's hash to the bodies holding it lets a new name
// visit only the bodies that mention it.
//
// That memory is an aid and nothing more. It is learnt when a statement
// first calls a definition; what a few definitions need is held in place,
// more comes from krnAlloc as the definitions grow, and when any of it
// cannot be had it is given back and the scan expands every later
// statement the plain way, by substituting text, with the same limits and
// the same outcome.
//
// It is there for speed alone: the figures of both ways on the same texts,
// where it pays and where it does not, are in bench/RESULTS.md ("The scan's
// expansion memory"), from bench/expansion_benchmarks.cpp.
#pragma once

#include <stdint.h>

#include "scan/definitions.h"
#include "scan/statement.h"

enum {
    SUBSTITUTION_LIMIT = 500,  // per statement; the next one abandons it
};

// The operators that end an image statement. Their lengths differ, so a
// word known to be one of them is told apart by its length alone.
inline constexpr TextSpan IMAGE_OPERATOR = keywordSpan("image");
inline constexpr TextSpan COLORIMAGE_OPERATOR = keywordSpan("colorimage");
static_assert(IMAGE_OPERATOR.length != COLORIMAGE_OPERATOR.length,
              "the operators by their lengths");
// In front of the component count: one data source a component.
inline constexpr TextSpan TRUE_WORD = keywordSpan("true");

enum ExpansionOutcome {
    EXPANSION_ABANDONED,       // no operator: the scan reads the next statement
    EXPANSION_FOUND,           // the statement ends in the operator
    EXPANSION_NOT_RECOGNIZED,  // "colorimage" without a usable component count, or
                               // with a data source a component ("true N colorimage")
};

struct ExpansionResult {
    ExpansionOutcome outcome;
    int32_t componentCount;  // for EXPANSION_FOUND
    bool colorOperator;      // "colorimage" rather than "image"
};

// The word a body's walk from the end stops at.
enum StopKind : int8_t { STOP_NONE, STOP_IMAGE, STOP_COLOR, STOP_NAME };
// Where a chain of substitutions ends: in a body without a stop, at either
// operator, or nowhere, round a cycle.
enum ChainKind : int8_t { CHAIN_ABANDONED, CHAIN_IMAGE, CHAIN_COLOR, CHAIN_ENDLESS };

// One kept word of one body: definition -1 marks none.
struct TailWordRef {
    int16_t definition;
    uint16_t word;
};

enum {
    // Buckets held in place; a krnAlloc table four times larger replaces
    // them whenever the words outnumber the buckets twice. Powers of two.
    TAIL_BUCKETS_IN_PLACE = 64,
    TAIL_BUCKETS_MOST = 1 << 20,
    TAIL_WORDS_IN_PLACE = 2,
    // What each definition leads to is kept in chunks of this many: the
    // first in place, the others from krnAlloc as the definitions come.
    EXPANSIONS_PER_CHUNK = 16,
    EXPANSION_CHUNKS = (DEFINITION_LIMIT + EXPANSIONS_PER_CHUNK - 1) / EXPANSIONS_PER_CHUNK,
};

// A word behind a body's stop: where it starts in the body, its length and
// its hash as the definition table hashes names; next is the word noted
// before it in the same hash bucket of the index.
struct TailWord {
    uint32_t hash;
    uint16_t start;
    uint16_t length;
    TailWordRef next;
};

// What substituting one definition leads to.
struct DefinitionExpansion {
    // The statement the substitution leaves (offset into the text), and
    // whether its word in the operand's place is "image".
    int32_t start;
    int32_t length;
    bool setsShift;
    // The walk from the end: the word it stops at (none, an operator, or a
    // defined name and the definition it finds) and the words behind it.
    StopKind stopKind;
    int32_t stopStart;
    int32_t stopEnd;
    int32_t target;
    TailWord *tail;  // tailInPlace or a krnAlloc block; null when empty
    int32_t tailCount;
    TailWord tailInPlace[TAIL_WORDS_IN_PLACE];  // most bodies have a word or two behind the stop
    // The end of the chain, valid while chainGeneration is the expander's.
    uint32_t chainGeneration;
    ChainKind chainKind;
    int32_t chainFinal;       // the definition whose body holds the operator
    int32_t chainSteps;       // substitutions until the end, capped
    int32_t chainFirstShift;  // the first substitution that sets the shift, capped
    // The stamp of the latest resolveChain walk that passed this definition.
    // It equals the expander's pathStamp only while that walk runs, so the
    // walk finds a cycle when it meets its own stamp, and no mark needs
    // clearing between walks.
    int32_t onPath;
};

// The remembered outcomes.
struct Expander {
    const DefinitionTable *table;
    int32_t noted;  // definitions learnt, table order
    uint32_t generation;
    int32_t pathStamp;  // the latest walk's stamp (DefinitionExpansion::onPath)
    DefinitionExpansion *chunks[EXPANSION_CHUNKS];  // chunks[0] is firstChunk
    // The latest kept word noted in each bucket, by its hash's low bits:
    // bucketCount entries at buckets, either bucketsInPlace or a krnAlloc
    // block; indexedWords counts the words in them.
    TailWordRef *buckets;
    int32_t bucketCount;
    int32_t indexedWords;
    TailWordRef bucketsInPlace[TAIL_BUCKETS_IN_PLACE];
    DefinitionExpansion firstChunk[EXPANSIONS_PER_CHUNK];
};

// The expansion of one scan over its definition table; a few KB, held in
// the scan's frame.
struct Expansion {
    const DefinitionTable *table;
    bool remembering;  // the expander is in use
    bool plainOnly;    // its memory could not be had: plain from now on
    Expander expander;
};

// remember: keep what each definition leads to; false, the plain way only.
void initExpansion(Expansion *expansion, const DefinitionTable *table, bool remember);

// Expands statement[0, *length) in place (the buffer holds
// STATEMENT_BUFFER_SIZE bytes). *length follows the statement; a
// substitution whose body names "image" in its place sets *operandShift to 1.
ExpansionResult expandStatement(Expansion *expansion, char *statement, int32_t *length,
                                int32_t *operandShift);

// Frees what the expansion allocated; the table's texts stay.
void releaseExpansion(Expansion *expansion);
