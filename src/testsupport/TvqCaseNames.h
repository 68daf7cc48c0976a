// Names for the cases of a parameterised test, made from what the case prints (its PrintTo), so
// that the listed names and the ctest names read as the case does instead of carrying a byte dump.
//
//   INSTANTIATE_TEST_SUITE_P(Replies, JediReplyTest, ::testing::Values(...), tvqtest::CaseNames());
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tvqtest {

// `printed` kept to [A-Za-z0-9_] as GoogleTest requires: each run of other characters becomes
// one '_', none at either end, and a long text is cut and ends in its index so that it stays
// unique. An empty text names the case by its index.
std::string caseName(const std::string& printed, size_t index);

struct CaseNames {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return caseName(::testing::PrintToString(info.param), info.index);
  }
};

}  // namespace tvqtest
