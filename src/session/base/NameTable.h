// NameTable: a fixed list of texts looked up by index, with one fallback text for every index
// outside the list. The list is null-terminated; its length is counted once, when the table is
// built, so a lookup is a bounds check and an index.
#pragma once

#include <cstdint>

namespace comm::session::mcast {

class NameTable {
 public:
  NameTable(const char16_t* const* names, const char16_t* fallback) : names_(names), fallback_(fallback) {
    while (names_[count_] != nullptr) ++count_;
  }
  const char16_t* operator[](int32_t index) const {
    return index < 0 || index >= count_ ? fallback_ : names_[index];
  }
  int32_t size() const { return count_; }

 private:
  const char16_t* const* names_;
  const char16_t* fallback_;
  int32_t count_ = 0;
};

}  // namespace comm::session::mcast
