// Replays a fuzz target's corpus folder, file by file, through the target's
// own entry. A target stops the program with a message naming the file when
// a check fails, so a failing file is named in the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/run_ledger.h"
#include "test_support.h"

namespace {

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(VX_CORPUS_DIR))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Replay, EveryCorpusInputPassesTheTargetsChecks) {
    std::vector<std::string> files = corpusFiles();
    ASSERT_FALSE(files.empty()) << "no corpus in " << VX_CORPUS_DIR;
    for (const std::string &path : files) {
        std::string bytes = vxtest::readFile(path);
        fuzzrun::setInputName(path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    fuzzrun::setInputName("(none)");
    std::printf("replayed %zu inputs from %s\n", files.size(), VX_CORPUS_DIR);
}

}  // namespace
