// The sibling's path from this module's file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "module/sibling_path.h"
#include "case_name.h"

namespace {

struct PathCase {
    const char *name;
    std::string moduleFileName;
    std::string siblingPath;  // "" when it does not fit
};

class SiblingPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SiblingPath, NamePartAfterTheLastColonBackslashOrSlashIsReplaced) {
    const PathCase &c = GetParam();
    char buffer[SIBLING_PATH_SIZE];
    ASSERT_LT(c.moduleFileName.size(), sizeof buffer);
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memcpy(buffer, c.moduleFileName.c_str(), c.moduleFileName.size() + 1);
    int32_t fits = makeSiblingPath(buffer, sizeof buffer);
    if (c.siblingPath.empty()) {
        EXPECT_EQ(fits, 0);
        EXPECT_EQ(std::string(buffer), c.moduleFileName) << "left unchanged";
    } else {
        EXPECT_EQ(fits, 1);
        EXPECT_EQ(std::string(buffer), c.siblingPath);
        size_t used = std::max(c.siblingPath.size(), c.moduleFileName.size()) + 1;
        for (size_t i = used; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0x5A) << "written past the path at " << i;
    }
}

const std::string kLongDir = "C:\\" + std::string(495, 'd') + "\\";  // 499 bytes

INSTANTIATE_TEST_SUITE_P(
    Cuts, SiblingPath,
    ::testing::ValuesIn(std::vector<PathCase>{
        {"backslashes", "C:\\apps\\img\\VXEPS62N.dll", "C:\\apps\\img\\VXTIF62N.DLL"},
        {"forwardSlashes", "C:/apps/img/x.dll", "C:/apps/img/VXTIF62N.DLL"},
        {"driveWithoutDirectory", "D:x.dll", "D:VXTIF62N.DLL"},
        {"bareName", "x.dll", "VXTIF62N.DLL"},
        {"slashAfterBackslash", "C:\\apps/img\\sub/x.dll", "C:\\apps/img\\sub/VXTIF62N.DLL"},
        {"backslashAfterSlash", "C:/apps\\x.dll", "C:/apps\\VXTIF62N.DLL"},
        {"colonInsideDirectory", "\\\\?\\C:\\a:b\\x.dll", "\\\\?\\C:\\a:b\\VXTIF62N.DLL"},
        {"colonAfterLastSeparator", "C:\\apps\\stream:x.dll", "C:\\apps\\stream:VXTIF62N.DLL"},
        {"uncShare", "\\\\server\\share\\VXEPS62N.DLL", "\\\\server\\share\\VXTIF62N.DLL"},
        {"posixPath", "/opt/vx/lib/VXEPS62N.dll", "/opt/vx/lib/VXTIF62N.DLL"},
        {"endsInSeparator", "C:\\apps\\", "C:\\apps\\VXTIF62N.DLL"},
        {"empty", "", "VXTIF62N.DLL"},
        {"longNameShortDirectory", "C:\\" + std::string(500, 'n'), "C:\\VXTIF62N.DLL"},
        {"fitsToTheLastByte", kLongDir + "x.dll", kLongDir + "VXTIF62N.DLL"},
        {"oneByteTooLong", kLongDir + "d\\x.dll", ""},
        {"directoryFillsBuffer", "C:\\" + std::string(506, 'd') + "\\", ""},
    }),
    vxtest::CaseName());

TEST(SiblingPathSize, ASmallBufferIsCheckedToo) {
    char buffer[16] = "C:\\a\\x.dll";
    EXPECT_EQ(makeSiblingPath(buffer, 16), 0) << "C:\\a\\ + 12 + 1 needs 18 bytes";
    EXPECT_STREQ(buffer, "C:\\a\\x.dll");
    char fits[18] = "C:\\a\\x.dll";
    EXPECT_EQ(makeSiblingPath(fits, 18), 1);
    EXPECT_STREQ(fits, "C:\\a\\VXTIF62N.DLL");
}

}  // namespace
