// AppendWriter: formats wide text (the runtime's printf dialect) behind the current text of a
// string it does not own. With a byte limit the string's text, its terminating zero included,
// never grows past the limit; what does not fit is cut off in whole units.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::mcapi {

class AppendWriter {
 public:
  // A limit of 0: none. The target must outlive the writer.
  explicit AppendWriter(ZTString& target, uint32_t byteLimit = 0) : target_(target), byteLimit_(byteLimit) {}

  // 2000 when the whole text is in; 2014 when it was cut at the byte limit; 2004 when the string
  // could not grow and the text was cut to the room it had; 2005 for an invalid format, which adds
  // nothing.
  ZTResult printf(const char16_t* format, ...);
  ZTResult vprintf(const char16_t* format, va_list args);

  ZTString& target() const { return target_; }
  uint32_t byteLimit() const { return byteLimit_; }

 private:
  // Units of text that still fit behind the current text, the terminating zero kept aside.
  uint32_t freeUnits() const;
  bool grow(uint64_t units);
  // Formats as much as fits into the free room; the units written.
  uint32_t appendCut(const char16_t* format, va_list args);

  ZTString& target_;
  uint32_t byteLimit_;
};

}  // namespace comm::mcapi
