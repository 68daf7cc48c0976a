// ZTQueryString: the key=value&key=value text every process of the system gets as its command
// line and builds for its children. Held as a map ordered by the keys' 16-bit units (keys compare
// exactly, case matters); each key occurs once. Objects are not shared between threads.
#pragma once

#include <map>
#include <string_view>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTQueryString {
 public:
  ZTQueryString() = default;
  ZTQueryString(const ZTString& text, bool decode);
  ZTQueryString(const ZTQueryString&) = default;
  ZTQueryString& operator=(const ZTQueryString&) = default;

  // Merges the pairs of the text: a later value replaces an earlier one. Pairs without "=" are
  // logged and skipped; parsing never fails as a whole.
  void update(const ZTString& text, bool decode);
  // Entries with an empty value are left out (a text may therefore end in "&").
  ZTString encode(bool encode) const;

  // eNoError with the value, or ZTError::eNotFound.
  ZTResult getValue(const ZTString& key, ZTString& value) const;
  ZTResult getValue(const char16_t* key, ZTString& value) const;
  // Inserts an empty value when the key is absent.
  ZTString& operator[](const ZTString& key);

  size_t size() const { return map_.size(); }

 private:
  struct UnitOrder {
    bool operator()(const ZTString& a, const ZTString& b) const {
      return std::u16string_view(a.c_str(), static_cast<size_t>(a.length())) <
             std::u16string_view(b.c_str(), static_cast<size_t>(b.length()));
    }
  };
  std::map<ZTString, ZTString, UnitOrder> map_;
};
