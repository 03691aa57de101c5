// The hex decoders of the loader (every one of tests/support/hex_variants.h's
// table) against the text's rules, decoded here a byte at a time, on any
// text fed in chunks the way the loader feeds them. The loader only ever
// runs the fastest one the CPU has, so the others are reached here alone.
//
// Input: bytes 0-1 the row length (1 to 65536, little-endian, plus one),
// byte 2 the chunk length (1 to 256), then the text. Every chunk and every
// row buffer is a heap block of exactly its size, so that a read or a write
// past either shows under the sanitizers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/run_ledger.h"
#include "hex_variants.h"
#include "raster/hex/hex_decode.h"
#include "sample_digit.h"

namespace {

// FNV-1a over every complete row, in order.
uint64_t mix(uint64_t hash, const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct Run {
    uint8_t *row;
    uint64_t hash;    // of the complete rows
    size_t rows;      // complete rows decoded
    size_t lastFill;  // bytes of the row in progress
    int32_t pending;  // pendingHigh at the end
    size_t consumed;  // text bytes consumed
};

Run decodeAll(HexDecoder decode, const uint8_t *text, size_t size, size_t rowLength,
              size_t chunkLength, uint8_t *row, uint8_t *lastRow) {
    Run run = {row, 14695981039346656037ull, 0, 0, -1, 0};
    HexCursor cursor;
    cursor.out = row;
    cursor.outEnd = row + rowLength;
    cursor.pendingHigh = -1;
    for (size_t at = 0; at < size; at += chunkLength) {
        size_t length = size - at < chunkLength ? size - at : chunkLength;
        uint8_t *chunk = static_cast<uint8_t *>(malloc(length));
        FUZZ_CHECK(chunk != nullptr, "out of memory in the harness");
        memcpy(chunk, text + at, length);
        cursor.text = chunk;
        cursor.end = chunk + length;
        while (cursor.text != cursor.end) {
            const uint8_t *before = cursor.text;
            decode(&cursor);
            FUZZ_CHECK(cursor.text >= before && cursor.text <= cursor.end,
                       "the decoder left its text");
            if (cursor.out == cursor.outEnd) {
                FUZZ_CHECK(cursor.pendingHigh == -1, "a full row with a digit pending");
                memcpy(lastRow, row, rowLength);
                run.hash = mix(run.hash, row, rowLength);
                run.rows++;
                cursor.out = row;
            } else {
                FUZZ_CHECK(cursor.text == cursor.end, "the decoder stopped inside its text");
            }
        }
        run.consumed += length;
        free(chunk);
    }
    run.lastFill = static_cast<size_t>(cursor.out - row);
    run.pending = cursor.pendingHigh;
    return run;
}

// The loader's rules for sample text, a byte at a time.
Run decodeByRule(const uint8_t *text, size_t size, size_t rowLength, uint8_t *row,
                 uint8_t *lastRow) {
    Run run = {row, 14695981039346656037ull, 0, 0, -1, 0};
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = text[i];
        const int digitValue = sampleDigit(byte);
        if (digitValue < 0)
            continue;  // no digit: skipped, as readhexstring skips it
        const uint8_t v = static_cast<uint8_t>(digitValue);
        if (run.pending < 0) {
            run.pending = static_cast<uint8_t>(v << 4);
            continue;
        }
        row[run.lastFill++] = static_cast<uint8_t>(run.pending | v);
        run.pending = -1;
        if (run.lastFill == rowLength) {
            memcpy(lastRow, row, rowLength);
            run.hash = mix(run.hash, row, rowLength);
            run.rows++;
            run.lastFill = 0;
        }
    }
    run.consumed = size;
    return run;
}

using vxtest::HexDecoderVariant;
using vxtest::kHexDecoders;

constexpr int VARIANTS = static_cast<int>(sizeof kHexDecoders / sizeof kHexDecoders[0]);

// The decoders this machine runs; one it cannot run stands in as the scalar
// one, and is named once on the standard error, so that no run passes it
// silently.
const HexDecoderVariant *availableVariants() {
    static HexDecoderVariant chosen[VARIANTS];
    static bool made = false;
    if (!made) {
        for (int d = 0; d < VARIANTS; ++d) {
            chosen[d] = kHexDecoders[d];
            if (!kHexDecoders[d].available()) {
                fprintf(stderr, "hex_decode_fuzz: the %s decoder is skipped: %s\n",
                        kHexDecoders[d].name, vxtest::kHexVariantNotOffered);
                chosen[d].decode = &decodeHexScalar;
            }
        }
        made = true;
    }
    return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const size_t rowLength = (data[0] | static_cast<size_t>(data[1]) << 8) + 1;
    const size_t chunkLength = static_cast<size_t>(data[2]) + 1;
    const uint8_t *text = data + 3;
    const size_t textSize = size - 3;

    const HexDecoderVariant *variants = availableVariants();
    const char *names[1 + VARIANTS] = {"rule"};
    for (int d = 0; d < VARIANTS; ++d)
        names[1 + d] = variants[d].name;
    uint8_t *rows[1 + VARIANTS], *lastRows[1 + VARIANTS];
    Run runs[1 + VARIANTS];
    for (int d = 0; d < 1 + VARIANTS; ++d) {
        rows[d] = static_cast<uint8_t *>(malloc(rowLength));
        lastRows[d] = static_cast<uint8_t *>(calloc(rowLength, 1));
        FUZZ_CHECK(rows[d] != nullptr && lastRows[d] != nullptr, "out of memory in the harness");
        runs[d] = d == 0 ? decodeByRule(text, textSize, rowLength, rows[d], lastRows[d])
                         : decodeAll(variants[d - 1].decode, text, textSize, rowLength, chunkLength,
                                     rows[d], lastRows[d]);
    }
    for (int d = 1; d < 1 + VARIANTS; ++d) {
        FUZZ_CHECK(runs[d].rows == runs[0].rows && runs[d].lastFill == runs[0].lastFill &&
                       runs[d].pending == runs[0].pending,
                   "%s decoder: %zu rows + %zu bytes (pending %d), by the rule %zu + %zu (%d)",
                   names[d], runs[d].rows, runs[d].lastFill, runs[d].pending, runs[0].rows,
                   runs[0].lastFill, runs[0].pending);
        FUZZ_CHECK(runs[d].hash == runs[0].hash && memcmp(rows[d], rows[0], runs[0].lastFill) == 0,
                   "%s decoder: other bytes than the loader's rules give", names[d]);
    }
    for (int d = 0; d < 1 + VARIANTS; ++d) {
        free(rows[d]);
        free(lastRows[d]);
    }
    return 0;
}
