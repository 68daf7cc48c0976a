#include "testsupport/TvqCaseNames.h"

namespace tvqtest {

namespace {

// Long enough for a phrase, short enough that a whole test name stays readable on one line.
constexpr size_t kMaxNameLength = 60;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string caseName(const std::string& printed, size_t index) {
  std::string name;
  for (const char c : printed) {
    if (isNameChar(c)) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty()) return "case_" + std::to_string(index);
  if (name.size() > kMaxNameLength) {
    name.resize(kMaxNameLength);
    while (!name.empty() && name.back() == '_') name.pop_back();
    name += "_" + std::to_string(index);
  }
  return name;
}

}  // namespace tvqtest
