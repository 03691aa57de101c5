// Replays a fuzz target's inputs, file by file, through the target's own
// entry, one test case a file named after it, so that the inputs kept for
// what they found are named in the test's output. A target stops the
// program with a message naming the file when a check fails. VX_REPLAY_DIR
// in the environment names another folder to replay (fuzz/memcheck.sh).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/run_ledger.h"
#include "test_support.h"

namespace {

const char *replayFolder() {
    const char *folder = getenv("VX_REPLAY_DIR");
    return folder != nullptr && *folder != 0 ? folder : VX_REPLAY_DIR;
}

std::vector<std::string> replayFiles() {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(replayFolder()))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, PassesTheTargetsChecks) {
    const std::string &path = GetParam();
    std::string bytes = vxtest::readFile(path);
    fuzzrun::setInputName(path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    fuzzrun::setInputName("(none)");
}

std::string testName(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = std::filesystem::path(info.param).filename().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Replay, ::testing::ValuesIn(replayFiles()), testName);

TEST(ReplayFolder, HoldsInputs) {
    EXPECT_FALSE(replayFiles().empty()) << "nothing in " << replayFolder();
}

}  // namespace
