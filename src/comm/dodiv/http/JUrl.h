// The HTTP client's URL reader: an optional "http://" (any letter case), the host up to ":" or
// "/", an optional decimal port (1 to 65534, default 80) and the path; the request URI is "/"
// and the path.
#pragma once

#include <cstdint>
#include <string>

namespace comm::dodiv {

class JUrl {
 public:
  // false for an empty host or an unreadable port.
  bool parse(const std::string& text);

  std::string host;
  uint16_t port = 80;
  std::string requestUri = "/";
};

}  // namespace comm::dodiv
