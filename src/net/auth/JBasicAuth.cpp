/*
 * Answers a Basic challenge in a single round. parseChallenge keeps the realm,
 * credentialsAvailable turns a user name and password into the value to send, and any further
 * challenge rejects those credentials. The domain of the credentials is never sent.
 */
#include "net/auth/JBasicAuth.h"

#include "net/auth/JAuthChallenge.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTNarrowString.h"

namespace comm::dodiv {

namespace {

constexpr const char16_t* kScheme = u"Basic";
// Where the search for the realm starts: past "Basic" and one separator.
constexpr int32_t kRealmSearchStart = 6;

}  // namespace

bool JBasicAuthProvider::matches(const ZTString& challenge) const { return beginsNoCase(challenge, kScheme); }

ZTResult JBasicAuthSession::parseChallenge(const ZTString& challenge) {
  if (!beginsNoCase(challenge, kScheme)) return ZTResult(ZTError::eBadProtocol, u"Basic auth not supported");
  realm_ = u"unspecified realm";
  // For `Basic realm="corp"` tag is 6, open 12 and close 17, so four characters from 13 give
  // "corp". A missing quote leaves close at -1 and `realm=""` gives close equal to open + 1; both
  // keep the default text.
  const int32_t tag = challenge.find(u"realm", kRealmSearchStart);
  const int32_t open = tag < 0 ? -1 : challenge.find(u"\"", tag);
  const int32_t close = open < 0 ? -1 : challenge.find(u"\"", open + 1);
  if (close > open + 1) realm_ = challenge.substr(open + 1, close - open - 1);
  return ZTError::eNoError;
}

void JBasicAuthSession::credentialsAvailable(const JCredentials& credentials) {
  ZTString pair(true);
  pair = credentials.userName;
  pair += u":";
  pair += credentials.password;
  // Marked secure again once filled; "user" and "pass" make "user:pass", sent as "Basic
  // dXNlcjpwYXNz".
  pair.setSecure(true);
  ZTAsciiString bytes;
  bytes.setSecure(true);
  ZTResult converted = bytes.assign(pair);
  bytes.setSecure(true);
  ZTString encoded(true);
  if (!converted.isError()) {
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
    converted = ZTBase64::encode(encoded, begin, begin + bytes.byteLength());
  }
  if (converted.isError()) {
    reportFailure(ZTResult(ZTNetworkError::eAuthError, u"Failed to base64-encode authentication response"));
    return;
  }
  ZTString value(true);
  value = u"Basic ";
  value += encoded;
  value.setSecure(true);
  reportSend(value);
}

void JBasicAuthSession::continueHandshake(const ZTString&) { rejectCredentials(); }

}  // namespace comm::dodiv
