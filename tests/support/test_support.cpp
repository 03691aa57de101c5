#include "test_support.h"

namespace vxtest {

std::string scratchPath(const std::string &name) {
    std::string dir = buildPath("scratch");
    makeDirectory(dir);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix;
    if (info) {
        prefix = std::string(info->test_suite_name()) + "." + info->name() + ".";
        for (char &c : prefix)
            if (c == '/' || c == '\\' || c == ':')
                c = '_';
    }
    return dir + "/" + prefix + name;
}

std::string memFileOfTest(const std::string &prefix) {
    std::string name =
        "mem:" + prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
        if (c == '/')
            c = '-';
    return name;
}

}  // namespace vxtest
