/*
 * Turns received head bytes into lines of text, gathers header lines into an ordered list of pairs
 * and writes such a list back as bytes. Pairs from callers pass one check in add and set, and
 * write checks the whole list again, because pairs from the parser enter through appendReceived
 * unchecked. The parser holds the newest header back until the next line shows whether it is
 * folded. A block must therefore be fed up to its empty line, or its last header stays out of the
 * list.
 */
#include "net/http/JHttpHeaders.h"

#include "runtime/core/ZTNarrowString.h"

namespace comm::dodiv {

namespace {

bool sameName(const ZTString& a, const ZTString& b) {
  return a.length() == b.length() && a.compareNoCase(b).getCode() == ZTStatus::eEqualTo;
}

bool validPair(const ZTString& name, const ZTString& value) {
  // A colon in the name would move the split when the line is read back: name "a:b" with value "c"
  // would return as "a" with "b: c".
  return !name.empty() && name.find(u":") < 0 && !httpHasLineBreak(name) && !httpHasLineBreak(value);
}

}  // namespace

ZTString httpLineText(const uint8_t* data, size_t count) {
  ZTString line;
  if (!line.fromUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(count)).isError() &&
      line.length() > 0) {
    return line;
  }
  line.clear();
  // Each byte becomes the character of the same number, so 0xE9 gives U+00E9. A count of 0 skips
  // the loop and gives an empty text.
  for (size_t i = 0; i < count; ++i) line.append(ZTString(static_cast<char16_t>(data[i]), 1));
  return line;
}

bool httpHasLineBreak(const ZTString& text) { return text.findOneOf(u"\r\n") >= 0; }

ZTResult httpWriteText(ZTMemWriter& writer, const ZTString& text) {
  if (text.empty()) return ZTError::eNoError;
  const ZTUTF8String utf8(text);
  return writer.writeBytes(utf8.data(), static_cast<uint32_t>(utf8.byteLength()));
}

ZTResult JHttpHeaders::add(const ZTString& name, const ZTString& value) {
  if (!validPair(name, value)) return ZTError::eBadParameter;
  pairs_.emplace_back(name, value);
  return ZTError::eNoError;
}

ZTResult JHttpHeaders::set(const ZTString& name, const ZTString& value) {
  if (!validPair(name, value)) return ZTError::eBadParameter;
  bool found = false;
  for (auto at = pairs_.begin(); at != pairs_.end();) {
    if (!sameName(at->first, name)) {
      ++at;
    } else if (!found) {
      at->second = value;
      found = true;
      ++at;
    } else {
      // erase returns the element after the removed one, so `at` must not be advanced here.
      at = pairs_.erase(at);
    }
  }
  if (!found) pairs_.emplace_back(name, value);
  return ZTError::eNoError;
}

void JHttpHeaders::remove(const ZTString& name) {
  std::erase_if(pairs_, [&name](const auto& pair) { return sameName(pair.first, name); });
}

bool JHttpHeaders::get(const ZTString& name, ZTString& value) const {
  for (const auto& pair : pairs_) {
    if (sameName(pair.first, name)) {
      value = pair.second;
      return true;
    }
  }
  value.clear();
  return false;
}

bool JHttpHeaders::getAll(const ZTString& name, std::vector<ZTString>& values) const {
  values.clear();
  for (const auto& pair : pairs_) {
    if (sameName(pair.first, name)) values.push_back(pair.second);
  }
  return !values.empty();
}

ZTResult JHttpHeaders::write(ZTMemWriter& writer) const {
  // All pairs are checked before the first byte is written, so a bad one leaves the writer as it
  // was. A received folded value holds CR LF and is refused here.
  for (const auto& [name, value] : pairs_) {
    if (!validPair(name, value)) return ZTError::eBadParameter;
  }
  for (const auto& [name, value] : pairs_) {
    ZTResult r = httpWriteText(writer, name);
    if (!r.isError()) r = httpWriteText(writer, u": ");
    if (!r.isError()) r = httpWriteText(writer, value);
    if (!r.isError()) r = httpWriteText(writer, u"\r\n");
    if (r.isError()) return r;
  }
  return ZTError::eNoError;
}

void JHttpHeaderParser::flush(JHttpHeaders& headers) {
  // An empty name means that no header is held, which makes a second flush harmless.
  if (!name_.empty()) headers.appendReceived(name_, value_);
  name_.clear();
  value_.clear();
}

ZTResult JHttpHeaderParser::parseLine(const ZTString& line, JHttpHeaders& headers) {
  if (line.empty()) {
    flush(headers);
    return ZTError::eEnd;
  }
  const char16_t first = line.charAt(0);
  if (first == u' ' || first == u'\t') {
    if (name_.empty()) return ZTError::eBadFormat;
    // The fold is kept as it came: "a" followed by the line " b" gives "a\r\n b".
    value_ += u"\r\n";
    value_ += line;
    return ZTError::eNoError;
  }
  flush(headers);
  const int32_t colon = line.find(u":");
  // A line without a colon becomes a name with an empty value; ":x" has no name and fails, after
  // the header before it was flushed.
  const ZTString name = colon < 0 ? line : line.left(colon);
  if (name.empty()) return ZTError::eBadFormat;
  ZTString value = colon < 0 ? ZTString() : line.substr(colon + 1);
  value.trimLeft(u" \t");
  name_ = name;
  value_ = value;
  return ZTError::eNoError;
}

bool httpSplitHead(const uint8_t* data, size_t count, std::vector<ZTString>& lines, size_t& bodyStart) {
  lines.clear();
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] != '\n') continue;
    size_t end = i;
    // The test against `start` keeps a lone "\n" from looking at a byte of the line before. For
    // "A\r\n\r\nB" the lines are just "A" and `bodyStart` is 5.
    if (end > start && data[end - 1] == '\r') --end;
    const size_t lineStart = start;
    start = i + 1;
    if (end == lineStart) {
      bodyStart = start;
      return true;
    }
    lines.push_back(httpLineText(data + lineStart, end - lineStart));
  }
  // Without the empty line `bodyStart` is untouched, and `lines` holds the complete lines so far
  // but not the unfinished last one.
  return false;
}

}  // namespace comm::dodiv
