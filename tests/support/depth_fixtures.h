// One fixture for each depth the loader reads, with what loading it gives,
// as the table tests/fixtures/loadable_depths.txt writes them down (the
// host's load test reads the same table). The loader's tests, the fault
// sweeps and the truncation sweep take their depths from here: a new depth
// needs its row in the table and its fixture.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vxtest {

struct DepthFixture {
    std::string name;  // the test cases' name
    std::string file;  // below tests/fixtures/
    int32_t width, height, bitsPerPixel;
    std::vector<std::string> rows;  // each row's bytes in hex digits
    int32_t paletteSize, greyStep;  // entry i is grey i x greyStep
    std::string netpbm;             // what epsfilter load writes, a printf format
};

// Read from the table once; a table that cannot be read ends the program
// with a line that says why.
const std::vector<DepthFixture> &depthFixtures();

// Bytes in one row of the fixture.
inline int64_t rowBytesOf(const DepthFixture &fixture) {
    return (int64_t)fixture.rows[0].size() / 2;
}

}  // namespace vxtest
