#include "comm/dodiv/http/JHttpMessage.h"

#include <cstdlib>

namespace comm::dodiv {

namespace {

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

const std::string* findHttpHeader(const JHttpHeaders& headers, const std::string& name) {
  for (const auto& h : headers)
    if (sameName(h.first, name)) return &h.second;
  return nullptr;
}

void setHttpHeader(JHttpHeaders& headers, const std::string& name, const std::string& value) {
  for (auto& h : headers) {
    if (sameName(h.first, name)) {
      h.second = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

void removeHttpHeader(JHttpHeaders& headers, const std::string& name) {
  for (auto it = headers.begin(); it != headers.end();) it = sameName(it->first, name) ? headers.erase(it) : it + 1;
}

ZTResult JHttpResponse::parseStatusLine(const std::string& line) {
  const size_t first = line.find(' ');
  if (first == std::string::npos || first == 0) return ZTResult(ZTError::eBadFormat, u"No HTTP version");
  const size_t codeStart = first + 1;
  size_t codeEnd = line.find(' ', codeStart);
  if (codeEnd == std::string::npos) codeEnd = line.size();
  const std::string code = line.substr(codeStart, codeEnd - codeStart);
  if (code.empty() || code.size() > 9 || code.find_first_not_of("0123456789") != std::string::npos)
    return ZTResult(ZTError::eBadFormat, u"No HTTP status code");
  version = line.substr(0, first);
  statusCode = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 10));
  reason = codeEnd < line.size() ? line.substr(codeEnd + 1) : std::string();
  headers.clear();
  pendingHeader_ = false;
  return ZTError::eNoError;
}

void JHttpResponse::storePending() {
  if (pendingHeader_) headers.emplace_back(pendingName_, pendingValue_);
  pendingHeader_ = false;
}

ZTResult JHttpResponse::parseHeaderLine(const std::string& line) {
  if (line.empty()) {
    storePending();
    return ZTError::eEnd;
  }
  if (isBlank(line[0])) {
    if (!pendingHeader_) return ZTResult(ZTError::eBadFormat, u"HTTP header continuation without a header");
    pendingValue_ += "\r\n" + line;
    return ZTError::eNoError;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return ZTResult(ZTError::eBadFormat, u"HTTP header without a name");
  storePending();
  size_t valueStart = colon + 1;
  while (valueStart < line.size() && isBlank(line[valueStart])) ++valueStart;
  pendingName_ = line.substr(0, colon);
  pendingValue_ = line.substr(valueStart);
  pendingHeader_ = true;
  return ZTError::eNoError;
}

bool JHttpResponse::contentLength(uint64_t& length) const {
  const std::string* value = findHttpHeader(headers, "Content-Length");
  if (!value || value->empty() || value->find_first_not_of("0123456789 \t") != std::string::npos) return false;
  length = std::strtoull(value->c_str(), nullptr, 10);
  return true;
}

ZTMemBlock JHttpRequest::serialize() {
  if (body.size() > 0) {
    setHttpHeader(headers, "Content-Length", std::to_string(body.size()));
    if (method == "GET") method = "POST";
  } else {
    removeHttpHeader(headers, "Content-Length");
  }
  std::string head = method + " " + uri + " " + version + "\r\n";
  for (const auto& h : headers) head += h.first + ": " + h.second + "\r\n";
  head += "\r\n";
  ZTMemBlock bytes(head.data(), static_cast<uint32_t>(head.size()));
  if (body.size() > 0) {
    bytes.resize(static_cast<uint32_t>(head.size()) + body.size());
    bytes.writeAt(body.data(), body.size(), static_cast<uint32_t>(head.size()));
  }
  return bytes;
}

}  // namespace comm::dodiv
