// The typical inputs the fault sweeps run over, and what every run must
// leave behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/vxeps.h"
#include "test_host.h"

namespace sweeps {

// Names of the inputs: files the module's writer makes ("saved:WxH"),
// hand-made files of tests/fixtures ("sweeps/NAME", the loader's
// "raster/NAME" one for each depth) and epstool's
// TIFF-preview files ("tiff/NAME").
std::vector<std::string> rasterInputs();   // format 16
std::vector<std::string> previewInputs();  // format 63
std::vector<std::string> allInputs();
// Every .eps file of the fixture folders up to maxBytes, as "folder/NAME".
std::vector<std::string> fixtureFiles(size_t maxBytes);
// True for a file with the EPS binary header.
bool hasBinaryHeader(const std::string &bytes);

// The input's bytes (made once, then kept).
const std::string &inputBytes(const std::string &name);

// A readable test name for an input, and for the cases of a table of them.
std::string caseName(const std::string &name);
struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<std::string> &i) const {
        return caseName(i.param);
    }
};

// What the module's writer makes of a W x H grey ramp.
std::string savedFile(int32_t width, int32_t height);

// A complete load of the input from a memory file: the rows and the result.
struct Loaded {
    int32_t result;
    ImageInfo info;
    std::vector<vxtest::Bytes> rows;
};
Loaded loadWhole(const std::string &memName, uint32_t readBufferSize = 4096);

}  // namespace sweeps
