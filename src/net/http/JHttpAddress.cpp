/*
 * Splits HTTP addresses into host, port and path and formats them back into text. Both parsers
 * begin with a reset and set the valid flag last, so a failed parse leaves an empty, invalid
 * address and the formatters then return empty text.
 */
#include "net/http/JHttpAddress.h"

#include "net/spec/ConnSpec.h"

namespace comm::dodiv {

namespace {

// Leaves `port` untouched on failure. With `digitsOnly`, empty text and text such as "80x" are
// refused before the conversion is tried.
bool readPort(const ZTString& text, bool digitsOnly, uint16_t& port) {
  if (digitsOnly && (text.empty() || text.findNotOneOf(u"0123456789") >= 0)) return false;
  int32_t value = 0;
  if (text.toInt32(value).isError() || value < 1 || value > 65534) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void JHttpAddress::reset() {
  path_.clear();
  host_.clear();
  port_ = 80;
  valid_ = false;
}

bool JHttpAddress::parseUrl(const ZTString& text, bool digitsOnly) {
  reset();
  constexpr int32_t kSchemeLength = 7;
  ZTString rest = text;
  if (text.length() >= kSchemeLength && text.left(kSchemeLength).compareNoCase(u"http://").getCode() == ZTStatus::eEqualTo) {
    rest = text.substr(kSchemeLength);
  }
  // Whichever of ":" and "/" comes first ends the host, so a colon later in the path is not taken
  // for a port. For "h:8080/a/b" hostEnd is 1 and portEnd 6, which gives port text "8080" and path
  // "a/b".
  int32_t hostEnd = rest.findOneOf(u":/");
  if (hostEnd < 0) hostEnd = rest.length();
  const ZTString host = rest.left(hostEnd);
  uint16_t port = 80;
  if (hostEnd < rest.length() && rest.charAt(hostEnd) == u':') {
    int32_t portEnd = rest.find(u"/", hostEnd + 1);
    if (portEnd < 0) portEnd = rest.length();
    if (!readPort(rest.substr(hostEnd + 1, portEnd - hostEnd - 1), digitsOnly, port)) return false;
    hostEnd = portEnd;
  }
  host_ = host;
  port_ = port;
  path_ = hostEnd < rest.length() ? rest.substr(hostEnd + 1) : ZTString();
  valid_ = true;
  return true;
}

bool JHttpAddress::parseHostAndPort(const ZTString& text) {
  reset();
  ZTString host;
  uint16_t port = 0;
  // The qualified name selects the free function; unqualified, the call would find this member
  // instead.
  if (!comm::dodiv::parseHostAndPort(text, host, port)) return false;
  host_ = host;
  port_ = port;
  valid_ = true;
  return true;
}

ZTString JHttpAddress::hostAndPort() const {
  ZTString text;
  if (valid_) text.format(u"%s:%hu", host_.c_str(), port_);
  return text;
}

ZTString JHttpAddress::pathWithSlash() const {
  ZTString text;
  if (valid_) text.format(u"/%s", path_.c_str());
  return text;
}

ZTString JHttpAddress::fullAddress() const {
  ZTString text;
  if (!valid_) return text;
  ZTString path = path_;
  path.trimLeft(u"/");
  text.format(u"http://%s:%hu/%s", host_.c_str(), port_, path.c_str());
  return text;
}

}  // namespace comm::dodiv
