// The ordered header list of HTTP messages: names compare without regard to case, the list keeps
// insertion order and may hold a name more than once. Names and values that callers give may not
// hold CR or LF (2005), so no caller can end a header early or add lines of its own.
#pragma once

#include <utility>
#include <vector>

#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

// True when the text holds CR or LF.
bool httpHasLineBreak(const ZTString& text);
// A received line as text: UTF-8, or byte by byte (Latin-1) when it is not valid UTF-8, so that
// no line is lost or shortened.
ZTString httpLineText(const uint8_t* data, size_t count);
// Appends the UTF-8 bytes of the text, without a terminator.
ZTResult httpWriteText(ZTMemWriter& writer, const ZTString& text);

class JHttpHeaders {
 public:
  ZTResult add(const ZTString& name, const ZTString& value);
  // The first pair of the name gets the value and later pairs of it go; else a pair is appended.
  ZTResult set(const ZTString& name, const ZTString& value);
  void remove(const ZTString& name);
  bool get(const ZTString& name, ZTString& value) const;
  bool getAll(const ZTString& name, std::vector<ZTString>& values) const;
  const std::vector<std::pair<ZTString, ZTString>>& pairs() const { return pairs_; }
  // Every pair as "name: value\r\n"; 2005 for a pair with a line break.
  ZTResult write(ZTMemWriter& writer) const;

  // For the parsers: appends a received pair as it came.
  void appendReceived(const ZTString& name, const ZTString& value) { pairs_.emplace_back(name, value); }

 private:
  std::vector<std::pair<ZTString, ZTString>> pairs_;
};

// The header lines of a received message, one call per line after the first line: 2014 at the
// empty line that ends the block, 2017 for a line without a name or a folded line before any
// header, else 2000.
class JHttpHeaderParser {
 public:
  ZTResult parseLine(const ZTString& line, JHttpHeaders& headers);

 private:
  void flush(JHttpHeaders& headers);
  ZTString name_;
  ZTString value_;
};

// Splits the head of a received message into its lines (without their line ends). True once the
// empty line was found; `bodyStart` is then the offset of the first body byte.
bool httpSplitHead(const uint8_t* data, size_t count, std::vector<ZTString>& lines, size_t& bodyStart);

}  // namespace comm::dodiv
