#include "diagnostics/report/XmlReader.h"

#include <cstring>

namespace {

bool isBlank(char16_t c) { return c <= 0x20; }

struct Entity {
  const char16_t* text;
  uint32_t length;
  char16_t value;
};

constexpr Entity kEntities[] = {
    {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''}, {u"&amp;", 5, u'&'}, {u"&lt;", 4, u'<'}, {u"&gt;", 4, u'>'},
};

// Parses one tag from `p` (just after "<") up to `end`; answers where the tag stopped.
const char16_t* parseTag(const char16_t* p, const char16_t* end, XmlTag& tag) {
  const char16_t* start = p;
  while (p < end && !isBlank(*p) && *p != u'>') ++p;
  if (p > start && *start == u'/') {
    tag.isEnd = true;
    ++start;
  }
  tag.name.assign(start, static_cast<int32_t>(p - start));
  for (;;) {
    while (p < end && isBlank(*p)) ++p;
    if (p >= end || *p == u'>') break;
    const char16_t* nameStart = p;
    while (p < end && *p != u'=' && !isBlank(*p) && *p != u'>') ++p;
    std::u16string name(nameStart, p);
    if (p < end && *p == u'>') {
      if (!name.empty()) tag.attributes[name] = ZTString();
      break;
    }
    while (p < end && (isBlank(*p) || *p == u'=')) ++p;
    if (p < end && *p == u'"') ++p;
    const char16_t* valueStart = p;
    while (p < end && *p != u'"' && *p != u'>') ++p;
    const char16_t* valueEnd = p;
    if (p < end && *p == u'"') ++p;
    while (valueStart < valueEnd && *valueStart == u'"') ++valueStart;
    while (valueEnd > valueStart && valueEnd[-1] == u'"') --valueEnd;
    tag.attributes[name] = xmlUnescape(valueStart, static_cast<uint32_t>(valueEnd - valueStart));
  }
  return p;
}

}  // namespace

bool XmlTag::getAttribute(const char16_t* attribute, ZTString& value) const {
  const auto it = attributes.find(attribute);
  if (it == attributes.end()) return false;
  value = it->second;
  return true;
}

bool XmlTag::getAttributeInt(const char16_t* attribute, int32_t& value) const {
  ZTString text;
  if (!getAttribute(attribute, text)) return false;
  int64_t number = 0;
  int32_t i = 0;
  const bool negative = text.length() > 0 && (text[0] == u'-' || text[0] == u'+') ? text[i++] == u'-' : false;
  for (; i < text.length() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number = (number * 10 + (text[i] - u'0')) & 0xFFFFFFFF;
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(negative ? -number : number));
  return true;
}

bool XmlTag::getAttributeUInt(const char16_t* attribute, uint32_t& value) const {
  ZTString text;
  if (!getAttribute(attribute, text)) return false;
  uint64_t number = 0;
  for (int32_t i = 0; i < text.length() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number = number * 10 + (text[i] - u'0');
  }
  value = static_cast<uint32_t>(number);
  return true;
}

ZTString xmlUnescape(const char16_t* text, uint32_t count) {
  std::u16string out;
  out.reserve(count);
  for (uint32_t i = 0; i < count;) {
    if (text[i] != u'&') {
      out += text[i++];
      continue;
    }
    bool matched = false;
    for (const Entity& entity : kEntities) {
      if (count - i >= entity.length && std::memcmp(text + i, entity.text, entity.length * 2) == 0) {
        out += entity.value;
        i += entity.length;
        matched = true;
        break;
      }
    }
    if (!matched && i + 2 < count && text[i + 1] == u'#') {
      uint32_t j = i + 2;
      uint32_t code = 0;
      while (j < count && text[j] >= u'0' && text[j] <= u'9') code = code * 10 + (text[j++] - u'0');
      if (j > i + 2 && j < count && text[j] == u';') {
        out += static_cast<char16_t>(code & 0xFFFF);
        i = j + 1;
        matched = true;
      }
    }
    if (!matched) out += text[i++];
  }
  ZTString result;
  result.assign(out.data(), static_cast<int32_t>(out.size()));
  return result;
}

ZTString xmlUnescape(const ZTString& text) {
  return xmlUnescape(text.c_str(), static_cast<uint32_t>(text.length()));
}

void parseXml(IXmlEventHandler& handler, const char16_t* text, uint32_t count) {
  const char16_t* p = text;
  const char16_t* end = text + count;
  while (p < end) {
    if (*p == u'<') {
      XmlTag tag;
      const char16_t* stop = parseTag(p + 1, end, tag);
      p = stop < end ? stop + 1 : end;
      if (handler.onXmlEvent(IXmlEventHandler::kTag, &tag, ZTString()).getCode() == ZTError::eEnd) return;
    } else {
      const char16_t* start = p;
      while (p < end && *p != u'<') ++p;
      ZTString run;
      run.assign(start, static_cast<int32_t>(p - start));
      if (handler.onXmlEvent(IXmlEventHandler::kText, nullptr, run).getCode() == ZTError::eEnd) return;
    }
  }
}

void parseXml(IXmlEventHandler& handler, const ZTString& text) {
  parseXml(handler, text.c_str(), static_cast<uint32_t>(text.length()));
}

ZTResult DiagnosticsHeaderHandler::onXmlEvent(int32_t event, const XmlTag* tag, const ZTString&) {
  if (event != kTag || !tag || tag->isEnd || tag->name != u"Diagnostics") return ZTError::eSomeError;
  tag->getAttribute(u"DST", dst);
  tag->getAttribute(u"TimeZone", timeZone);
  tag->getAttribute(u"Timestamp", timestamp);
  tag->getAttribute(u"TimeGeneric", timeGeneric);
  tag->getAttribute(u"MAC-Address", macAddress);
  tag->getAttribute(u"UniqueID", uniqueId);
  tag->getAttribute(u"ExpertName", expertName);
  tag->getAttribute(u"ExpertID", expertId);
  tag->getAttribute(u"SessionID", sessionId);
  return ZTError::eEnd;
}
