#include "net/auth/JAuthChallenge.h"

#include "net/http/JHttpMessage.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kTokenEnd = u" \t\r\n";
constexpr const char16_t* kRealmSeparators = u" \r\n";
constexpr const char16_t* kRealmTag = u"realm=";

bool isBase64Unit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

}  // namespace

const char16_t* authSchemeName(int32_t scheme) {
  switch (scheme) {
    case 1: return u"Basic";
    case 2: return u"NTLM";
    default: return u"";
  }
}

const char16_t* credentialKindName(uint32_t kind) {
  switch (kind) {
    case 1: return u"logon";
    case 2: return u"user";
    default: return u"unknown";
  }
}

bool beginsNoCase(const ZTString& text, const char16_t* prefix) {
  const int32_t length = ZTString(prefix).length();
  return text.length() >= length && text.compareNoCase(prefix, length).getCode() == ZTStatus::eEqualTo;
}

ZTString challengeScheme(const ZTString& challenge, int32_t maxUnits) {
  const int32_t start = challenge.findNotOneOf(kTokenEnd);
  if (start < 0) return ZTString();
  const int32_t end = challenge.findOneOf(kTokenEnd, start);
  int32_t count = (end < 0 ? challenge.length() : end) - start;
  if (maxUnits >= 0 && count > maxUnits) count = maxUnits;
  return challenge.substr(start, count);
}

ZTString extractRealm(const ZTString& challenge) {
  const int32_t separator = challenge.findOneOf(kRealmSeparators);
  if (separator < 0) return ZTString();
  const int32_t parameters = challenge.findNotOneOf(kRealmSeparators, separator);
  if (parameters < 0) return ZTString();
  const int32_t tag = challenge.find(kRealmTag, parameters);
  if (tag < 0) return ZTString();
  int32_t from = tag + ZTString(kRealmTag).length();
  int32_t end = -1;
  if (from < challenge.length() && challenge.charAt(from) == u'"') {
    ++from;
    end = challenge.find(u"\"", from);
  } else {
    end = challenge.findOneOf(u",\r\n", from);
  }
  return challenge.substr(from, end < 0 ? -1 : end - from);
}

int32_t collectChallenges(const JHttpResponse& response, std::vector<ZTString>& values) {
  values.clear();
  const int32_t status = response.status();
  if (status != 401 && status != 407) return 0;
  response.headers().getAll(status == 401 ? u"WWW-Authenticate" : u"Proxy-Authenticate", values);
  return status;
}

bool decodeAuthToken(const ZTString& text, ZTMemBlock& bytes) {
  const int32_t length = text.length();
  int32_t data = 0;
  while (data < length && isBase64Unit(text.charAt(data))) ++data;
  int32_t padding = 0;
  while (data + padding < length && text.charAt(data + padding) == u'=') ++padding;
  if (data == 0 || data + padding != length || padding > 2) return false;
  // Padded text comes in whole groups of four; unpadded text may end in a group of two or three.
  if (padding > 0 ? (length % 4 != 0) : (data % 4 == 1)) return false;
  return !ZTBase64::decode(bytes, text).isError() && bytes.size() > 0;
}

}  // namespace comm::dodiv
