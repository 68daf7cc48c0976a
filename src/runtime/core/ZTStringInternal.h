// Helpers that the files of ZTString share; for those files only.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "runtime/core/ZTResult.h"

namespace ztstring {

using View = std::u16string_view;

inline ZTResult boundsError(const char16_t* location) {
  return ZTResult(ZTError::eBadIndex, u"Bounds check failed in %s", location);
}
inline ZTResult countError(const char16_t* location) {
  return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", location);
}

inline bool inSet(char16_t c, const char16_t* set) {
  for (const char16_t* p = set; *p; ++p)
    if (*p == c) return true;
  return false;
}

// Holds a copy of text that lies inside the buffer being edited.
class TempCopy {
 public:
  TempCopy() = default;
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  ~TempCopy() { delete[] copy_; }
  bool take(const char16_t* text, uint32_t units) {
    copy_ = new (std::nothrow) char16_t[units + 1];
    if (!copy_) return false;
    std::memcpy(copy_, text, units * sizeof(char16_t));
    copy_[units] = 0;
    return true;
  }
  const char16_t* get() const { return copy_; }

 private:
  char16_t* copy_ = nullptr;
};

}  // namespace ztstring
