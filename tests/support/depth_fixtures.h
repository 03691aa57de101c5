// One fixture for each depth the loader reads, with what loading it gives,
// written down by hand off its image statement and samples rather than
// worked out by the loader's own rules, so that a wrong row layout shows.
// The loader's tests, the fault sweeps and the truncation sweep take their
// depths from here: a new depth needs its row and its fixture.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vxtest {

struct DepthFixture {
    const char *name;  // the test cases' name
    const char *file;  // below tests/fixtures/
    int32_t width, height, bitsPerPixel;
    std::vector<std::string> rows;  // each row's bytes in hex digits
    int32_t paletteSize, greyStep;  // entry i is grey i x greyStep
};

const std::vector<DepthFixture> &depthFixtures();

// Bytes in one row of the fixture.
inline int64_t rowBytesOf(const DepthFixture &fixture) {
    return (int64_t)fixture.rows[0].size() / 2;
}

}  // namespace vxtest
