#include "net/core/DOdivLists.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kSeparators = u" ,;";
}

ZTString joinStrings(const std::vector<ZTString>& strings) {
  ZTString text;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i) text += u",";
    text += strings[i];
  }
  return text;
}

ZTString joinNumbers(const std::vector<int32_t>& numbers) {
  std::vector<ZTString> texts;
  texts.reserve(numbers.size());
  for (int32_t n : numbers) texts.emplace_back(n, 10);
  return joinStrings(texts);
}

void splitStrings(const ZTString& text, std::vector<ZTString>& out) {
  out.clear();
  int32_t position = 0;
  const int32_t length = text.length();
  while (position < length) {
    const int32_t start = text.findNotOneOf(kSeparators, position);
    if (start < 0) break;
    int32_t end = text.findOneOf(kSeparators, start);
    if (end < 0) end = length;
    out.push_back(text.substr(start, end - start));
    position = end;
  }
}

void splitNumbers(const ZTString& text, std::vector<int32_t>& out) {
  out.clear();
  std::vector<ZTString> tokens;
  splitStrings(text, tokens);
  for (const ZTString& token : tokens) {
    int32_t value = 0;
    if (token.toInt32(value).isError()) value = 0;
    if (value != 0) out.push_back(value);
  }
}

}  // namespace comm::dodiv
