// Each step below is the scan's rule as it stands, with words held in
// strings of any length and the repetitions bounded as the module bounds
// them. Where its lines read like scan/postscript_scan.cpp's (the operand
// look-up), they stand twice on purpose: an independent oracle, for one
// that shared the module's code would agree with any fault in it.
#include "reference_scan.h"

#include "reader_interfaces.h"
#include "reference_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "module/kernel.h"
#include "scan/statement.h"

namespace {

const int kDefinitionLimit = 500;
const int kSubstitutionLimit = 500;
const int kLookupLimit = 500;

// pickWord with a buffer as long as the text; *out stays as it was
// wherever pickWord leaves its buffer unwritten.
bool word(const std::string &text, int32_t n, std::string *out) {
    std::vector<char> buffer(std::max(text.size(), out->size()) + 1, 0);
    std::strcpy(buffer.data(), out->c_str());
    if (pickWord(text.c_str(), buffer.data(), n) != 1)
        return false;
    *out = buffer.data();
    return true;
}

int32_t parse(const std::string &w) {
    int64_t value = 0;
    for (char c : w) {
        if (c == '[' || c == ']')
            continue;
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            return -1;
    }
    return (int32_t)value;
}

// "true N colorimage": the word two in front of the operator, found by
// cutting the last word off twice as the expansion cuts it.
bool endsTrueCountColorimage(const std::string &statement) {
    std::string rest = statement, last;
    for (int cut = 0; cut < 2; cut++) {
        word(rest, -1, &last);
        if (rest.size() <= last.size())
            return false;
        rest.resize(rest.size() - last.size() - 1);
    }
    word(rest, -1, &last);
    return last == "true";
}

struct Reference {
    std::vector<std::string> table;

    // The first entry whose first word is name, or -1.
    int find(const std::string &name) const {
        for (size_t i = 0; i < table.size(); i++) {
            std::string candidate;
            word(table[i], 1, &candidate);
            if (candidate == name)
                return (int)i;
        }
        return -1;
    }
};

}  // namespace

bool isDefinitionStatement(const std::string &statement) {
    return statement.c_str()[0] == '/' && statement.size() >= 3 &&
           statement.compare(statement.size() - 3, 3, "def") == 0;
}

bool referenceDefinition(const std::string &statement, ReferenceDefinition *definition) {
    if (!isDefinitionStatement(statement))
        return false;
    std::string cut = statement.substr(0, statement.size() - 4);
    std::string text = cut.empty() ? std::string() : cut.substr(1);
    std::string name;
    if (!word(text, 1, &name) || name.empty())
        return false;
    definition->name = name;
    definition->blockSize = (uint32_t)cut.size();
    definition->abbreviation = false;
    for (size_t p = 0; p + 10 <= text.size(); p++) {
        if (text.compare(p, 8, "bind def") == 0 || text.compare(p, 8, "load def") == 0) {
            text = name + " def";
            definition->abbreviation = true;
            break;
        }
    }
    definition->text = text;
    return true;
}

int32_t referenceScan(int32_t handle, ImageInfo *info, std::vector<uint32_t> *blocks) {
    std::vector<uint32_t> unused;
    if (blocks == nullptr)
        blocks = &unused;
    blocks->clear();
    krnSeek(handle, 0, KRN_SEEK_SET);
    std::vector<char> buffer(STATEMENT_BUFFER_SIZE, 0);
    blocks->push_back(STATEMENT_BUFFER_SIZE);
    if (krnRead(handle, buffer.data(), 30) < 30)
        return RC_NOT_RECOGNIZED;
    if (std::memcmp(buffer.data(), "%!PS", 4) != 0)
        return RC_NOT_RECOGNIZED;

    Reference ref;
    std::string terminator;
    int32_t operandShift = 0;
    int32_t componentCount = 0;
    krnSeek(handle, 0, KRN_SEEK_SET);
    referenceReadStatement(handle, buffer.data(), terminator.c_str());

    std::string statement;
    std::string current;
    for (;;) {
        if (referenceReadStatement(handle, buffer.data(), terminator.c_str()) != 1)
            return RC_NOT_RECOGNIZED;
        statement = buffer.data();
        if (statement.c_str()[0] == '%')
            continue;
        if (isDefinitionStatement(statement)) {
            ReferenceDefinition definition;
            if ((int)ref.table.size() < kDefinitionLimit &&
                referenceDefinition(statement, &definition)) {
                if (definition.abbreviation)
                    terminator = definition.name;
                blocks->push_back(definition.blockSize);
                ref.table.push_back(definition.text);
            }
            continue;
        }

        bool found = false;
        int substitutions = 0;
        for (;;) {
            if (statement.empty())
                break;
            word(statement, -1, &current);
            if (current == "image") {
                componentCount = 1;
                found = true;
                break;
            }
            if (current == "colorimage") {
                if (statement.size() < 12)
                    return RC_NOT_RECOGNIZED;
                componentCount = (unsigned char)statement[statement.size() - 12] - 48;
                if (componentCount < 1 || endsTrueCountColorimage(statement))
                    return RC_NOT_RECOGNIZED;
                found = true;
                break;
            }
            int entry = ref.find(current);
            if (entry >= 0) {
                if (substitutions == kSubstitutionLimit)
                    break;
                substitutions++;
                const std::string &text = ref.table[entry];
                std::string name;
                word(text, 1, &name);
                statement =
                    text.size() > name.size() ? text.substr(name.size() + 1) : std::string();
                std::string w3, w2;
                if (word(statement, 3, &w3)) {
                    current = w3;
                } else if (word(statement, 2, &w2)) {
                    current = w2;
                    statement = w2;
                }
                if (current == "image")
                    operandShift = 1;
                continue;
            }
            if (statement.size() <= current.size())
                break;
            statement = statement.substr(0, statement.size() - current.size() - 1);
        }
        if (found)
            break;
    }

    if (statement.compare(0, 5, "gsave") == 0)
        operandShift += 1;
    // The operand look-up as the module's, kept apart from it on purpose.
    auto resolve = [&](int32_t position, int32_t fallback, int32_t *value) {
        word(statement, position, &current);
        bool fellBack = false;
        int lookups = 0;
        for (;;) {
            int32_t v = parse(current);
            if (v > 0) {
                *value = v;
                return true;
            }
            if (v == 0 && fallback > 0) {
                if (fellBack)
                    return false;
                fellBack = true;
                word(statement, fallback, &current);
                continue;
            }
            if (lookups == kLookupLimit)
                return false;
            lookups++;
            int entry = ref.find(current);
            if (entry < 0)
                return false;
            word(ref.table[entry], 2, &current);
        }
    };
    int32_t width, height, bits;
    if (!resolve(operandShift + 1, operandShift + 4, &width))
        return RC_NOT_RECOGNIZED;
    info->width = width;
    if (!resolve(operandShift + 2, operandShift + 9, &height))
        return RC_NOT_RECOGNIZED;
    info->height = height;
    if (!resolve(operandShift + 3, 0, &bits))
        return RC_NOT_RECOGNIZED;
    int64_t bitsPerPixel = bits == 8 ? (int64_t)bits * componentCount : bits;
    if (bitsPerPixel > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    info->bitsPerPixel = (int32_t)bitsPerPixel;
    info->format = FORMAT_EPS_RASTER;
    int64_t rowBits = (int64_t)width * bitsPerPixel;
    if (rowBits > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    uint32_t rowBytes = (((uint32_t)rowBits + 31u) >> 3) & ~3u;
    int64_t size = (int64_t)rowBytes * height;
    if (size > INT32_MAX)
        return RC_NOT_RECOGNIZED;
    info->imageSize = (int32_t)size;
    std::strcpy(info->compression, "None");
    return RC_OK;
}
