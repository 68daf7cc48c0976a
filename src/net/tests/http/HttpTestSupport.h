// Writing HTTP messages into bytes and reading them back, for the HTTP tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/http/JHttpMessage.h"
#include "runtime/core/ZTMemWriter.h"

namespace nettest {

using namespace comm::dodiv;

template <class Message>
std::string bytesOf(Message& message, ZTResult* result = nullptr) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  const ZTResult r = message.serialize(writer);
  if (result) *result = r;
  return std::string(reinterpret_cast<const char*>(block->data()), writer.position());
}

// Feeds the head of `bytes` to the message's first-line and header parsers; the body is what
// follows the head. False when the head is incomplete or a line is refused.
template <class Message, class FirstLine>
bool parseHead(const std::string& bytes, Message& message, FirstLine firstLine, std::string& body) {
  std::vector<ZTString> lines;
  size_t bodyStart = 0;
  if (!httpSplitHead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lines, bodyStart)) return false;
  if (lines.empty() || !firstLine(message, lines[0])) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (message.parseHeaderLine(lines[i]).isError()) return false;
  }
  if (message.parseHeaderLine(ZTString()).getCode() != ZTError::eEnd) return false;
  body = bytes.substr(bodyStart);
  return true;
}

inline bool parseRequest(const std::string& bytes, JHttpRequest& request, std::string& body) {
  return parseHead(bytes, request, [](JHttpRequest& m, const ZTString& l) { return m.parseRequestLine(l); }, body);
}
inline bool parseResponse(const std::string& bytes, JHttpResponse& response, std::string& body) {
  return parseHead(bytes, response, [](JHttpResponse& m, const ZTString& l) { return m.parseStatusLine(l); }, body);
}

}  // namespace nettest
