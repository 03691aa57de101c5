#include "sweep_inputs.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "depth_fixtures.h"
#include "kernel_control.h"
#include "test_support.h"

namespace sweeps {

std::vector<std::string> rasterInputs() {
    std::vector<std::string> inputs = {"saved:1x1", "saved:5x3", "saved:61x2"};
    // The fixture of each depth but 8, which the saved files cover.
    for (const vxtest::DepthFixture &fixture : vxtest::depthFixtures())
        if (fixture.bitsPerPixel != 8)
            inputs.push_back(fixture.file);
    for (const char *name : {"sweeps/procedure_holds_image.eps", "sweeps/bind_def_abbreviation.eps",
                             "sweeps/operands_by_name.eps", "sweeps/lf_only.eps"})
        inputs.push_back(name);
    return inputs;
}

std::vector<std::string> previewInputs() {
    return {"tiff/mono1_tiff4.eps", "tiff/rgb24_tiff6p.eps"};
}

std::vector<std::string> allInputs() {
    std::vector<std::string> all = rasterInputs();
    for (const std::string &name : previewInputs())
        all.push_back(name);
    return all;
}

std::vector<std::string> fixtureFiles(size_t maxBytes) {
    std::vector<std::string> names;
    const std::filesystem::path root = vxtest::fixturePath("");
    std::error_code error;
    for (const auto &folder : std::filesystem::directory_iterator(root, error)) {
        if (!folder.is_directory())
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path(), error)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".eps" ||
                entry.file_size() > maxBytes)
                continue;
            names.push_back(folder.path().filename().string() + "/" +
                            entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool hasBinaryHeader(const std::string &bytes) {
    return bytes.size() >= 4 && bytes.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0;
}

std::string savedFile(int32_t width, int32_t height) {
    std::string bytes = vxtest::savedEps(vxtest::greyRamp(width, height, 37, 11));
    EXPECT_FALSE(bytes.empty()) << "saving " << width << " x " << height;
    return bytes;
}

const std::string &inputBytes(const std::string &name) {
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    std::string bytes;
    if (name.compare(0, 6, "saved:") == 0) {
        int width = 0, height = 0;
        std::sscanf(name.c_str() + 6, "%dx%d", &width, &height);
        bytes = savedFile(width, height);
    } else {
        bytes = vxtest::readFile(vxtest::fixturePath(name));
    }
    EXPECT_FALSE(bytes.empty()) << "no bytes for " << name;
    return made[name] = bytes;
}

std::string caseName(const std::string &name) {
    std::string out;
    for (char c : name)
        out += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

Loaded loadWhole(const std::string &memName, uint32_t readBufferSize) {
    Loaded loaded;
    vxtest::HostPicture target;
    vxtest::LoadHost loader(target);
    loaded.result = loader.load(memName, readBufferSize);
    loaded.info = loader.getInfoAnswer;
    loaded.rows = loader.rows;
    return loaded;
}

}  // namespace sweeps
