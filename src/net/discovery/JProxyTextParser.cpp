#include "net/discovery/JProxyTextParser.h"

#include <string>

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

using Text = std::u16string;
constexpr const char16_t* kBlanks = u" \t";
constexpr const char16_t* kWhiteSpace = u" \t\r\n";

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The leading decimal digits of `text` from `pos`; false when there are none. Saturates so that a
// long run of digits cannot overflow.
bool readDecimal(const Text& text, size_t pos, uint64_t& value) {
  value = 0;
  size_t i = pos;
  while (i < text.size() && isDigit(text[i])) {
    if (value < 0xFFFFFFFFull) value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    ++i;
  }
  return i > pos;
}

Text trimmed(const Text& text, const char16_t* set) {
  const size_t first = text.find_first_not_of(set);
  if (first == Text::npos) return Text();
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

void reportIe(JProxySink& sink, int32_t kind, const ZTString& host, uint16_t port) {
  JProxyEntry entry{kind, host, port};
  sink.reportProxy(entry, JProxySources{ProxySource::eIeSettings, 0});
}

}  // namespace

bool parseProxyAddress(const ZTString& text, ZTString& host, uint16_t& port) {
  Text s(text.c_str());
  const size_t scheme = s.find(u"://");
  if (scheme != Text::npos) s.erase(0, scheme + 3);
  const size_t start = s.find_first_not_of(kBlanks);
  if (start == Text::npos) return false;
  const size_t colon = s.find(u':', start);
  if (colon == Text::npos) return false;
  Text name = s.substr(start, colon - start);
  const size_t end = name.find_last_not_of(kBlanks);
  name.erase(end == Text::npos ? 0 : end + 1);
  const size_t portStart = s.find_first_not_of(kBlanks, colon + 1);
  if (portStart == Text::npos) return false;
  const size_t portEnd = s.find_first_of(kBlanks, portStart);
  const Text portText = s.substr(portStart, portEnd == Text::npos ? Text::npos : portEnd - portStart);
  uint64_t value = 0;
  if (!readDecimal(portText, 0, value) || value == 0) return false;
  host = ZTString(name.c_str());
  port = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

void parseIeProxyText(const ZTString& text, JProxySink& sink) {
  ZTString lowered(text);
  lowered.toLower();
  const Text s(lowered.c_str());
  ZTString host;
  uint16_t port = 0;
  if (s.find(u'=') == Text::npos) {
    if (!parseProxyAddress(lowered, host, port)) return;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JDirectSnifferIE: PROXY(all): %s:%u ", host.c_str(),
          static_cast<uint32_t>(port));
    reportIe(sink, ProxyKind::eHttp, host, port);
    return;
  }
  struct Tag {
    const char16_t* text;
    int32_t kind;
  };
  static constexpr Tag kTags[] = {{u"http=", ProxyKind::eHttp}, {u"https=", ProxyKind::eHttp},
                                  {u"socks=", ProxyKind::eSocks}};
  for (const Tag& tag : kTags) {
    const size_t at = s.find(tag.text);
    if (at == Text::npos) continue;
    const size_t start = s.find_first_not_of(kBlanks, at + Text(tag.text).size());
    if (start == Text::npos) continue;
    const size_t end = s.find_first_of(kBlanks, start);
    const Text item = s.substr(start, end == Text::npos ? Text::npos : end - start);
    if (!parseProxyAddress(ZTString(item.c_str()), host, port)) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JDirectSnifferIE: PROXY %s %s:%u", tag.text, host.c_str(),
          static_cast<uint32_t>(port));
    reportIe(sink, tag.kind, host, port);
  }
}

void parseRegistryProxyList(const ZTString& text, int32_t kind, JProxySink& sink) {
  const Text s(text.c_str());
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t next = s.find(u';', pos);
    if (next == Text::npos) next = s.size();
    const Text item = s.substr(pos, next - pos);
    pos = next + 1;
    const size_t colon = item.find(u':');
    if (colon == Text::npos) continue;
    const Text rest = item.substr(colon + 1);
    const size_t comma = rest.find(u',');
    const Text host = trimmed(item.substr(0, colon), kWhiteSpace);
    const Text portText = trimmed(rest.substr(0, comma), kWhiteSpace);
    const Text notesText = comma == Text::npos ? Text() : trimmed(rest.substr(comma + 1), kWhiteSpace);
    uint64_t port = 0;
    uint64_t notes = 0;
    if (!readDecimal(portText, 0, port)) port = 0;
    if (!readDecimal(notesText, 0, notes)) notes = 0;
    if (port < 1 || port > 0xFFFF) continue;
    JProxyEntry entry{kind, ZTString(host.c_str()), static_cast<uint16_t>(port)};
    sink.reportProxy(entry, JProxySources{ProxySource::eRegistry, static_cast<uint32_t>(notes)});
  }
}

}  // namespace comm::dodiv
