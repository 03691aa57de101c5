#include "fuzz/scan_allocations.h"

#include <algorithm>
#include <string>

#include "module/kernel.h"
#include "scan/statement.h"
#include "tests/support/reference_reader.h"
#include "tests/support/reference_scan.h"

namespace fuzzrun {

std::vector<uint32_t> definitionTextSizes(const char *memName) {
    std::vector<uint32_t> sizes;
    const int32_t handle = krnOpen(memName, KRN_OPEN_READ, KRN_MODE_READ);
    if (handle < 0)
        return sizes;
    // The reader may write three characters past the 5000 it lets a statement
    // reach, as the module's does into its buffer of the same size.
    std::vector<char> statement(STATEMENT_BUFFER_SIZE, 0);
    std::string terminator;
    referenceReadStatement(handle, statement.data(), terminator.c_str());
    while (referenceReadStatement(handle, statement.data(), terminator.c_str()) == 1) {
        ReferenceDefinition definition;
        if (!referenceDefinition(statement.data(), &definition))
            continue;
        sizes.push_back(definition.blockSize);
        if (definition.abbreviation)
            terminator = definition.name;
    }
    krnClose(handle);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

bool mayBeRuleAllocation(const char *memName, int32_t nth, uint32_t size) {
    // fltInfo's first block is the statement buffer, its probe's too.
    if (nth == 1)
        return size == STATEMENT_BUFFER_SIZE;
    const std::vector<uint32_t> sizes = definitionTextSizes(memName);
    return std::binary_search(sizes.begin(), sizes.end(), size);
}

}  // namespace fuzzrun
