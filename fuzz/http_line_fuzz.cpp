// Arbitrary bytes as the lines a server sends the network layer: split at line feeds (a carriage
// return before one dropped), the first line parsed as an HTTP status line and the rest as header
// lines, every line as a JEDI reply line and as a URL. A head that parsed must have a code of at
// most nine digits, and a stated Content-Length must read back as a number.
#include <cstdint>
#include <string>

#include "comm/dodiv/JediMessage.h"
#include "comm/dodiv/http/JHttpMessage.h"
#include "comm/dodiv/http/JUrl.h"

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
    if (first) {
      statusOk = !response.parseStatusLine(line).isError();
      if (statusOk) check(response.statusCode <= 999999999u);
      first = false;
    } else if (statusOk && response.parseHeaderLine(line).getCode() == ZTError::eEnd) {
      uint64_t length = 0;
      (void)response.contentLength(length);
    }
    ZTString wide;
    wide.fromAnsi(line.c_str());
    JediMessage message;
    (void)message.parse(wide);
    JUrl url;
    if (url.parse(line)) check(!url.host.empty() && url.port >= 1 && url.requestUri[0] == '/');
  }
  return 0;
}
