// The scan of a PostScript file for the statement that draws its picture.
//
// The scan interprets no PostScript. It reads statement by statement,
// remembers the definitions, replaces calls of defined procedures by their
// bodies, stops at the first statement that ends in "image" or
// "colorimage" and takes the operands from fixed word positions. The handle
// is left just behind that statement, where the hex samples begin.
#include "scan/postscript_scan.h"

#include <string.h>

#include "module/kernel.h"
#include "scan/definition_text.h"
#include "scan/definitions.h"
#include "scan/expansion.h"
#include "scan/operand.h"
#include "scan/statement.h"
#include "scan/words.h"

namespace {

enum {
    LOOKUP_LIMIT = 500,    // definition look-ups while one operand is resolved
    BORDER_IN_FRAME = 32,  // terminator names up to this long need no block
};

// Everything one scan holds. The statement buffer is lent by the caller;
// the definition texts are the scan's own blocks; whatever else it allocates (the
// expansion's memory, the border of a long terminator name) only makes it
// faster, and when it cannot be had the scan goes on without it.
struct Scan {
    int32_t handle;
    char *statement;
    ImageInfo *info;
    ImageSamples *samples;  // null when the caller does not ask
    DefinitionTable table;
    Expansion expansion;
    TerminatorMatcher terminator;
    int32_t borderInFrame[BORDER_IN_FRAME];
    int32_t *borderBlock;
    int32_t borderBlockSize;  // entries
    int32_t operandShift;
};

bool endsInDef(const char *text, int32_t length) {
    return length >= 3 && text[length - 3] == 'd' && text[length - 2] == 'e' &&
           text[length - 1] == 'f';
}

// The reader ends definitions at name from now on. Following the name needs
// a border entry for each of its characters; without them the reader
// compares the whole name after each character instead, to the same effect.
void watchTerminator(Scan *scan, const char *name, int32_t nameLength) {
    int32_t *border = scan->borderInFrame;
    if (nameLength > BORDER_IN_FRAME) {
        if (scan->borderBlockSize < nameLength) {
            if (scan->borderBlock != nullptr)
                krnFree(scan->borderBlock);
            scan->borderBlock =
                (int32_t *)krnAlloc((uint32_t)nameLength * (uint32_t)sizeof(int32_t));
            scan->borderBlockSize = scan->borderBlock != nullptr ? nameLength : 0;
        }
        border = scan->borderBlock;
    }
    prepareTerminator(&scan->terminator, name, nameLength, border);
}

// Stores the definition statement[0, length): "/name body def". RC_OK also
// when nothing is stored; RC_OUT_OF_MEMORY when its text cannot be had.
int32_t storeDefinition(Scan *scan, int32_t length) {
    if (scan->table.count == DEFINITION_LIMIT)
        return RC_OK;
    const char *text = scan->statement + 1;
    const int32_t textLength = definitionTextLength(length);
    const int32_t nameLength = definitionNameLength(text, textLength);
    if (nameLength == 0)
        return RC_OK;

    char *block = (char *)krnAlloc(definitionBlockBytes(textLength));
    if (block == nullptr)
        return RC_OUT_OF_MEMORY;
    memcpy(block, text, (size_t)textLength);
    block[textLength] = 0;

    int32_t storedLength = textLength;
    if (abbreviates(block, textLength)) {
        // The name alone now closes definitions as "def" does; the stored
        // text is never changed again, so the reader may use it in place.
        memcpy(block + nameLength, " def", 5);
        storedLength = nameLength + 4;
        watchTerminator(scan, block, nameLength);
    }
    addDefinition(&scan->table, block, storedLength, nameLength);
    return RC_OK;
}

// Resolves one operand to a positive number. *current is the word under
// examination; it carries over from one operand to the next.
bool resolveOperand(const Scan *scan, int32_t length, int32_t position, int32_t fallback,
                    TextSpan *current, int32_t *value) {
    const char *statement = scan->statement;
    TextSpan word;
    if (wordAt(statement, length, position, &word))
        *current = word;
    bool fellBack = false;
    int32_t lookups = 0;
    for (;;) {
        const int32_t v = parseOperand(*current);
        if (v > 0) {
            *value = v;
            return true;
        }
        if (v == 0 && fallback > 0) {
            // The image matrix "[W 0 0 -H 0 H]" holds the size again, once.
            if (fellBack)
                return false;
            fellBack = true;
            if (wordAt(statement, length, fallback, &word))
                *current = word;
            continue;
        }
        if (lookups == LOOKUP_LIMIT)
            return false;
        lookups += 1;
        const int32_t found = findDefinition(&scan->table, *current);
        if (found < 0)
            return false;
        const Definition *entry = &scan->table.entries[found];
        if (wordAt(entry->text, entry->textLength, 2, &word))
            *current = word;
    }
}

// Width, height and bits from the statement the expansion left, the
// operator at its end.
int32_t operandStep(Scan *scan, int32_t length, const ExpansionResult &found) {
    ImageInfo *info = scan->info;
    if (length >= 5 && memcmp(scan->statement, "gsave", 5) == 0)
        scan->operandShift += 1;
    const int32_t shift = scan->operandShift;
    TextSpan current = found.colorOperator ? COLORIMAGE_OPERATOR : IMAGE_OPERATOR;

    int32_t width, height, bits;
    if (!resolveOperand(scan, length, shift + 1, shift + 4, &current, &width))
        return RC_NOT_RECOGNIZED;
    info->width = width;
    if (!resolveOperand(scan, length, shift + 2, shift + 9, &current, &height))
        return RC_NOT_RECOGNIZED;
    info->height = height;
    if (!resolveOperand(scan, length, shift + 3, 0, &current, &bits))
        return RC_NOT_RECOGNIZED;

    const int64_t bitsPerPixel = bits == 8 ? (int64_t)bits * found.componentCount : bits;
    if (bitsPerPixel > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    info->bitsPerPixel = (int32_t)bitsPerPixel;
    info->format = FORMAT_EPS_RASTER;

    // Rows padded to whole 32-bit units, counted in bytes.
    const int64_t rowBits = (int64_t)width * bitsPerPixel;
    if (rowBits > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    const uint32_t rowBytes = (((uint32_t)rowBits + 31u) >> 3) & ~3u;
    const int64_t imageSize = (int64_t)rowBytes * height;
    if (imageSize > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    info->imageSize = (int32_t)imageSize;
    memcpy(info->compression, "None", 5);
    if (scan->samples != nullptr)
        *scan->samples = ImageSamples{found.componentCount, bits};
    return RC_OK;
}

int32_t scanStatements(Scan *scan) {
    const int32_t handle = scan->handle;
    char *statement = scan->statement;
    krnSeek(handle, 0, KRN_SEEK_SET);
    // The first statement, normally "%!PS-Adobe-3.0 EPSF-3.0", is skipped.
    readStatementWith(handle, statement, &scan->terminator);
    for (;;) {
        // The text ended before any image statement.
        int32_t length;
        if (readStatementWith(handle, statement, &scan->terminator, &length) != 1)
            return RC_NOT_RECOGNIZED;
        if (statement[0] == '%')
            continue;
        if (statement[0] == '/' && endsInDef(statement, length)) {
            const int32_t stored = storeDefinition(scan, length);
            if (stored != RC_OK)
                return stored;
            continue;
        }
        const ExpansionResult found =
            expandStatement(&scan->expansion, statement, &length, &scan->operandShift);
        if (found.outcome == EXPANSION_ABANDONED)
            continue;
        if (found.outcome == EXPANSION_NOT_RECOGNIZED)
            return RC_NOT_RECOGNIZED;
        return operandStep(scan, length, found);
    }
}

}  // namespace

int32_t scanPostScript(InfoRequest *request, char *statement, ImageSamples *samples) {
    return scanPostScriptWith(request, statement, EXPANSION_REMEMBERED, samples);
}

int32_t scanPostScriptWith(InfoRequest *request, char *statement, ExpansionWay way,
                           ImageSamples *samples) {
    Scan scan;
    scan.handle = request->fileHandle;
    scan.statement = statement;
    scan.info = request->info;
    scan.samples = samples;
    // Addresses differ from process to process and often from call to
    // call, so that no file can be made whose names all share a slot.
    const uint64_t where = (uint64_t)(uintptr_t)statement ^ (uint64_t)(uintptr_t)&scan;
    initDefinitions(&scan.table, (uint32_t)(where ^ (where >> 29)));
    initExpansion(&scan.expansion, &scan.table, way == EXPANSION_REMEMBERED);
    scan.terminator = TerminatorMatcher{"", 0, nullptr};
    scan.borderBlock = nullptr;
    scan.borderBlockSize = 0;
    scan.operandShift = 0;

    const int32_t result = scanStatements(&scan);

    // The statement buffer first, then each definition text in table order:
    // hosts and kernels see this order; keep it. The blocks of this scan's
    // own that speed it up come after them.
    krnFree(statement);
    freeDefinitions(&scan.table);
    releaseExpansion(&scan.expansion);
    if (scan.borderBlock != nullptr)
        krnFree(scan.borderBlock);
    return result;
}
