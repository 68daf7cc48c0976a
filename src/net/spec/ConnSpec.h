// A ConnSpec: how this computer reaches a server for one protocol (the
// connection method, the target port, the proxy and where it was found, the proxy's
// authentication requirement and the stage that produced the spec), its value tables, text forms
// and preference rank.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

namespace ConnMethod {
inline constexpr int32_t eDirect = 1;
inline constexpr int32_t eProxy = 2;
inline constexpr int32_t eSocks = 4;
inline constexpr int32_t eTransparent = 8;
inline constexpr int32_t eSsl = 32;
}  // namespace ConnMethod

namespace ProxyKind {
inline constexpr int32_t eNone = 0;
inline constexpr int32_t eHttp = 1;
inline constexpr int32_t eSocks = 2;
}  // namespace ProxyKind

namespace SpecSource {
inline constexpr int32_t eManual = 1;
inline constexpr int32_t eLastGood = 2;
inline constexpr int32_t eActive = 3;
inline constexpr int32_t eCda = 4;
}  // namespace SpecSource

// The two flag words of proxy sources (bits I, N, R, D, Pi, ... from bit 1 upwards).
struct ProxySourceFlags {
  uint32_t first = 0;
  uint32_t second = 0;

  ProxySourceFlags operator|(const ProxySourceFlags& o) const { return {first | o.first, second | o.second}; }
  bool operator==(const ProxySourceFlags& o) const = default;
  bool isSet() const { return (first | second) != 0; }
  // The letters of the first word; then ";" and the second word's letters in lower case when it
  // is non-zero. "_" stands for an empty word.
  ZTString toText() const;
};

struct ConnAuthInfo {
  int32_t httpStatus = 0;  // 401, 407 or 0
  int32_t scheme = 0;      // 1 Basic, 2 NTLM, 0 none
  int32_t state = 0;       // 1, 2 or 0
  ZTString challenge;
};

struct ConnSpec {
  int32_t Method = 0;
  int32_t Proto = -1;
  uint32_t TargetPort = 0;
  int32_t proxyKind = ProxyKind::eNone;
  uint32_t proxyAddress = 0;  // IPv4, network byte order
  uint16_t proxyPort = 0;
  ZTString proxyHost;         // the host text of a stored proxy, before it is resolved
  ProxySourceFlags sources;
  ConnAuthInfo auth;
  int32_t OriginalDetector = 0;

  // A copy that keeps only the listed values of the authentication information.
  std::shared_ptr<ConnSpec> clone() const;
};

using ConnSpecPtr = std::shared_ptr<ConnSpec>;

const char16_t* connMethodName(int32_t method);
const char16_t* proxyKindName(int32_t kind);
const char16_t* specSourceName(int32_t source);

// "%u.%u.%u.%u" of an address in network byte order.
ZTString ipToString(uint32_t address);
// "%s:%hu"
ZTString addressAndPortText(uint32_t address, uint16_t port);
// The stored proxy form "%s : %hu".
ZTString storedProxyText(const ZTString& host, uint16_t port);

// Host and port of a "host:port" text, both trimmed; the port must be 1 to 65534. False for a
// text without ":" or with another port.
bool parseHostAndPort(const ZTString& text, ZTString& host, uint16_t& port);

// The line detection logs for a spec.
ZTString specLogText(const ConnSpec& spec, const ZTString& protocolName, const ZTString& targetHost);

// Lower ranks are preferred; -1 for a spec that has no rank. `outcomeFlag` is the first flag of
// the verification outcome stored beside the spec.
int32_t specRank(const ConnSpec* spec, bool haveOutcome, bool outcomeFlag);

}  // namespace comm::dodiv
