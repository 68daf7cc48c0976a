// The texts of proxy authentication: scheme and credential-kind names, reading challenge header
// values (the scheme token, the realm) and their tokens, and the challenges of a response.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTMemBlock;

namespace comm::dodiv {

class JHttpResponse;

// 1 "Basic", 2 "NTLM", any other "".
const char16_t* authSchemeName(int32_t scheme);
// 1 "logon", 2 "user", any other "unknown".
const char16_t* credentialKindName(uint32_t kind);

// Whether `text` begins with `prefix`, without regard to case.
bool beginsNoCase(const ZTString& text, const char16_t* prefix);

// The first token of a challenge: leading blanks, tabs, CR and LF skipped, up to the next one of
// them; at most `maxUnits` units of it.
ZTString challengeScheme(const ZTString& challenge, int32_t maxUnits = -1);

// The realm of a challenge: past the scheme token and the separators after it, the text after
// "realm=" (exact case): quoted, up to the next double quote; else up to a comma, CR or LF; the
// rest of the text when the end is missing. Empty without a scheme token, a parameter part or
// "realm=".
ZTString extractRealm(const ZTString& challenge);

// The challenges of a response: 401 with every "WWW-Authenticate" value, 407 with every
// "Proxy-Authenticate" value (in the response's order), any other status 0 and none.
int32_t collectChallenges(const JHttpResponse& response, std::vector<ZTString>& values);

// Base64 (standard alphabet, "=" padding at the end only, no other units) into `bytes`; false
// for any other text, an empty one included.
bool decodeAuthToken(const ZTString& text, ZTMemBlock& bytes);

}  // namespace comm::dodiv
