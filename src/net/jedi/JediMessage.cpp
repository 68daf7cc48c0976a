#include "net/jedi/JediMessage.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kDelimiters = u" \t";
}

ZTResult JediMessage::parse(const ZTString& line) {
  const ZTResult malformed(ZTError::eBadProtocol, u"Malformed JEDI message");
  const int32_t a = line.findNotOneOf(kDelimiters, 0);
  if (a < 0) return malformed;
  const int32_t b = line.findOneOf(kDelimiters, a);
  if (b < 0 || !(line.substr(a, b - a) == u"JEDI")) return malformed;
  const int32_t c = line.findNotOneOf(kDelimiters, b);
  if (c < 0) return malformed;
  const int32_t d = line.findOneOf(kDelimiters, c);
  if (d < 0) return malformed;
  const int32_t e = line.findNotOneOf(kDelimiters, d);
  if (e < 0) return malformed;
  int32_t f = line.findOneOf(kDelimiters, e);
  if (f < 0) f = line.length();
  if (!(line.substr(e, f - e) == u"HTTP/1.0")) return malformed;
  query_.update(line.substr(c, d - c), true);
  return ZTError::eNoError;
}

bool JediMessage::hasValue(const ZTString& key, ZTString& value) const {
  if (query_.getValue(key, value).isError()) value = ZTString();
  return !value.empty();
}

}  // namespace comm::dodiv
