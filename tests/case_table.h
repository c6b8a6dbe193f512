// Tables of cases for parameterised tests: each instance is named after
// its case's `name` field, so a failing row is found under the name it is
// written with.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korva::test {

// A name as the test runner takes it: letters, digits and '_' as written,
// any other byte as '_' and its value (names of keys such as "S-F1").
inline std::string testNameOf(std::string_view name) {
  std::string out;
  for (unsigned char c : name)
    out += std::isalnum(c) || c == '_' ? std::string(1, char(c)) : "_" + std::to_string(c);
  return out;
}

// INSTANTIATE_TEST_SUITE_P(Rows, Suite, ValuesIn(CASES), test::CaseName{}).
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return testNameOf(info.param.name);
  }
};

// Runs body for every row of a table: a fatal failure (ASSERT) in a row
// ends that row only, so every row reports.
template <typename Rows, typename Body>
void forEachRow(const Rows& rows, Body body) {
  for (const auto& row : rows) body(row);
}
template <typename Row, typename Body>
void forEachRow(std::initializer_list<Row> rows, Body body) {
  for (const auto& row : rows) body(row);
}

}  // namespace korva::test
