// Arbitrary bytes as the lines a server sends the network layer: split at line feeds (a carriage
// return before one dropped), the first line parsed as an HTTP status line and the rest as header
// lines (as the client takes them off the socket), every line as a JEDI reply line and as a URL.
// A stated Content-Length that reads back must not be negative, and a URL that parsed must have
// a port from 1 to 65,534 and a path starting with "/".
#include <cstdint>
#include <string>

#include "net/jedi/JediMessage.h"
#include "net/http/JHttpAddress.h"
#include "net/http/JHttpHeaders.h"
#include "net/http/JHttpMessage.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace comm::dodiv;
  const std::string text(reinterpret_cast<const char*>(data), size);
  JHttpResponse response;
  bool first = true;
  bool statusOk = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    const ZTString received = httpLineText(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    if (first) {
      statusOk = response.parseStatusLine(received);
      first = false;
    } else if (statusOk && response.parseHeaderLine(received).getCode() == ZTError::eEnd) {
      int64_t length = 0;
      if (!response.getContentLength(length).isError()) check(length >= 0);
    }
    ZTString wide;
    wide.fromAnsi(line.c_str());
    JediMessage message;
    (void)message.parse(wide);
    JHttpAddress url;
    if (url.parseUrl(received)) check(url.port() >= 1 && url.port() <= 65534 && url.pathWithSlash().charAt(0) == u'/');
  }
  return 0;
}
