#include "comm/dodiv/http/JUrl.h"

namespace comm::dodiv {

namespace {
constexpr uint16_t kDefaultPort = 80;
constexpr uint32_t kHighestPort = 65534;
}  // namespace

bool JUrl::parse(const std::string& text) {
  static const std::string kScheme = "http://";
  size_t at = 0;
  if (text.size() >= kScheme.size()) {
    bool same = true;
    for (size_t i = 0; i < kScheme.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == kScheme[i];
    }
    if (same) at = kScheme.size();
  }
  const size_t hostEnd = text.find_first_of(":/", at);
  host = text.substr(at, hostEnd == std::string::npos ? std::string::npos : hostEnd - at);
  if (host.empty()) return false;
  port = kDefaultPort;
  size_t pathStart = hostEnd;
  if (hostEnd != std::string::npos && text[hostEnd] == ':') {
    const size_t portEnd = text.find('/', hostEnd + 1);
    const std::string digits =
        text.substr(hostEnd + 1, portEnd == std::string::npos ? std::string::npos : portEnd - hostEnd - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const uint32_t value = static_cast<uint32_t>(std::stoul(digits));
    if (value < 1 || value > kHighestPort) return false;
    port = static_cast<uint16_t>(value);
    pathStart = portEnd;
  }
  requestUri = "/" + (pathStart == std::string::npos ? std::string() : text.substr(pathStart + 1));
  return true;
}

}  // namespace comm::dodiv
