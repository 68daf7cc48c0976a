// ZTRegMultiString: the ordered list of strings that a multi-string registry value holds, and its
// byte form: each string as 16-bit little-endian units with a zero unit, and one more zero unit
// after the last (an empty list is the two bytes of one zero unit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTMemBlock;

class ZTRegMultiString {
 public:
  ZTRegMultiString() = default;

  size_t count() const { return strings_.size(); }
  bool empty() const { return strings_.empty(); }
  const ZTString& at(size_t index) const { return strings_[index]; }
  ZTString& at(size_t index) { return strings_[index]; }
  std::vector<ZTString>::const_iterator begin() const { return strings_.begin(); }
  std::vector<ZTString>::const_iterator end() const { return strings_.end(); }
  void append(const ZTString& text) { strings_.push_back(text); }
  void clear() { strings_.clear(); }

  // 2 + the sum over the strings of (2 * length + 2).
  size_t byteSize() const;
  // The byte form into a buffer of `size` bytes: ePreconditionFailed when smaller than byteSize().
  ZTResult get(void* buffer, size_t size) const;
  // The block becomes the byte form; it turns secure when any string is.
  ZTResult get(ZTMemBlock& block) const;
  // Replaces the list with the strings of a byte form. eNullPointer for null data; eBadFormat, the
  // list unchanged, for a count of 0 or data that does not end in two zero units.
  ZTResult set(const void* data, uint32_t count);
  // The strings take the block's secure flag.
  ZTResult set(const ZTMemBlock& block);

 private:
  ZTResult parse(const uint8_t* data, uint32_t count, bool secure);

  std::vector<ZTString> strings_;
};
