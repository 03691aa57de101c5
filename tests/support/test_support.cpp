#include "test_support.h"

#include <cstdio>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

namespace vxtest {

std::string fixturePath(const std::string &name) {
    return std::string(VX_SOURCE_DIR) + "/tests/fixtures/" + name;
}

static void makeDir(const std::string &path) {
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0777);
#endif
}

std::string scratchPath(const std::string &name) {
    std::string dir = std::string(VX_BUILD_DIR) + "/scratch";
    makeDir(dir);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix;
    if (info) {
        prefix = std::string(info->test_suite_name()) + "." + info->name() + ".";
        for (char &c : prefix)
            if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return dir + "/" + prefix + name;
}

std::string readFile(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool writeFile(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace vxtest
