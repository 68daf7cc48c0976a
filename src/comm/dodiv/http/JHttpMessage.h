// The HTTP client's own request and response records: the request line and headers it writes,
// and the status line and header lines it parses. Client side only, 8-bit text; header names
// compare without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

class JSocket;

using JHttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, or null.
const std::string* findHttpHeader(const JHttpHeaders& headers, const std::string& name);
void setHttpHeader(JHttpHeaders& headers, const std::string& name, const std::string& value);
void removeHttpHeader(JHttpHeaders& headers, const std::string& name);

class JHttpResponse {
 public:
  // "<version> <code> <reason>": the version up to the first blank, then a decimal code, then the
  // rest after the following blank. 2017 for anything else.
  ZTResult parseStatusLine(const std::string& line);
  // One header line. The empty line ends the head: the header being read is stored and 2014 is
  // answered. A line starting with white space continues the header being read (2017 when there
  // is none); any other line is split at its first colon (2017 without a name).
  ZTResult parseHeaderLine(const std::string& line);
  // The decimal "Content-Length", when there is one and it is not negative.
  bool contentLength(uint64_t& length) const;

  std::string version;
  uint32_t statusCode = 0;
  std::string reason;
  JHttpHeaders headers;
  // The socket the response was read from; the body is read from it.
  std::shared_ptr<JSocket> socket;

 private:
  void storePending();
  bool pendingHeader_ = false;
  std::string pendingName_;
  std::string pendingValue_;
};

class JHttpRequest {
 public:
  // The request line, the headers, an empty line and the body. A body sets "Content-Length" (and
  // turns a "GET" into "POST"); no body removes that header.
  ZTMemBlock serialize();

  std::string method;
  std::string uri = "/";
  std::string version = "HTTP/1.0";
  JHttpHeaders headers;
  ZTMemBlock body;
};

}  // namespace comm::dodiv
