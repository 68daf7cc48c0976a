// The report reader: a tag tokenizer that hands each tag and each text run to a handler, the
// unescaper, and the handler that reads only the header of a report.
//
// The tokenizer knows only start tags, end tags and text: a "<" starts a tag that runs to the next
// ">" (or the end), anything else up to the next "<" is text. Attribute values are unescaped;
// text runs are handed over raw.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class XmlTag {
 public:
  ZTString name;
  bool isEnd = false;
  std::map<std::u16string, ZTString> attributes;

  // Whether present; `value` is left alone when not.
  bool getAttribute(const char16_t* attribute, ZTString& value) const;
  // Signed decimal, digits up to the first other character.
  bool getAttributeInt(const char16_t* attribute, int32_t& value) const;
  // Decimal, kept in 32 bits.
  bool getAttributeUInt(const char16_t* attribute, uint32_t& value) const;
};

class IXmlEventHandler {
 public:
  static constexpr int32_t kText = 2;
  static constexpr int32_t kTag = 4;

  virtual ~IXmlEventHandler() = default;
  virtual void reset() = 0;
  // A result of 2014 (ZTError::eEnd) stops the parse; other results are ignored. `tag` is set for
  // kTag, `text` for kText.
  virtual ZTResult onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) = 0;
};

void parseXml(IXmlEventHandler& handler, const char16_t* text, uint32_t count);
void parseXml(IXmlEventHandler& handler, const ZTString& text);

// "&quot;", "&apos;", "&amp;", "&lt;", "&gt;" and "&#N;" become their characters (low 16 bits of
// N); any other "&" stays.
ZTString xmlUnescape(const char16_t* text, uint32_t count);
ZTString xmlUnescape(const ZTString& text);

// The root's attributes, read from a report without reading further.
class DiagnosticsHeaderHandler : public IXmlEventHandler {
 public:
  ZTString dst, timeZone, timestamp, timeGeneric, macAddress, uniqueId, expertName, expertId, sessionId;

  void reset() override {}
  // 2014 on the root's start tag (which stops the parse), 2001 for everything else.
  ZTResult onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) override;
};
