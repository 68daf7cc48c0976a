// The small HTTP address: host, port (80 by default) and path (without its leading "/"), valid
// only when its port text was a number from 1 to 65,534.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JHttpAddress {
 public:
  // An optional "http://" (any case), the host to ":" or "/", the port to the next "/", the rest
  // is the path. The port is read as far as it is a number unless `digitsOnly` asks that it be
  // nothing else (as the HTTP client does with the URLs it fetches).
  bool parseUrl(const ZTString& text, bool digitsOnly = false);
  // "host:port", both trimmed.
  bool parseHostAndPort(const ZTString& text);

  // "%s:%hu", "/%s" and "http://%s:%hu/%s"; empty for an invalid address.
  ZTString hostAndPort() const;
  ZTString pathWithSlash() const;
  ZTString fullAddress() const;

  const ZTString& host() const { return host_; }
  const ZTString& path() const { return path_; }
  uint16_t port() const { return port_; }
  bool valid() const { return valid_; }

 private:
  void reset();

  ZTString path_;
  ZTString host_;
  uint16_t port_ = 80;
  bool valid_ = false;
};

}  // namespace comm::dodiv
