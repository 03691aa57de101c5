// The name GoogleTest gives each case of a table whose rows carry their own
// (a `name` member), as the last argument of INSTANTIATE_TEST_SUITE_P: the
// test's name is then the row's, and the row is found by it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vxtest {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
        return info.param.name;
    }
};

}  // namespace vxtest
