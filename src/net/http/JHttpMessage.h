// The HTTP/1.x messages the network layer writes and reads over its own sockets: the request
// with its serialisation (and the parse of a received one), the response with its status-line and
// header-line parsers, its Content-Length reader and its serialisation.
#pragma once

#include <cstdint>
#include <memory>

#include "net/http/JHttpHeaders.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::dodiv {

class JHttpRequest {
 public:
  // Texts of the request line may not hold CR or LF (2005).
  ZTResult setMethod(const ZTString& method);
  ZTResult setPath(const ZTString& path);
  ZTResult setVersion(const ZTString& version);
  const ZTString& method() const { return method_; }
  const ZTString& path() const { return path_; }
  const ZTString& version() const { return version_; }
  JHttpHeaders& headers() { return headers_; }
  const JHttpHeaders& headers() const { return headers_; }
  // The bytes must outlive the request; no body for null or 0.
  void setBody(const uint8_t* body, uint32_t length) {
    body_ = body;
    bodyLength_ = length;
  }
  bool hasBody() const { return body_ && bodyLength_; }

  // With a body "Content-Length" is set and a GET becomes a POST; without one every
  // "Content-Length" goes. Then the request line, the headers, the empty line and the body.
  ZTResult serialize(ZTMemWriter& writer);

  // A received request line "METHOD target VERSION"; false leaves the request unchanged.
  bool parseRequestLine(const ZTString& line);
  ZTResult parseHeaderLine(const ZTString& line) { return parser_.parseLine(line, headers_); }

 private:
  ZTString method_ = u"GET";
  ZTString path_ = u"/";
  ZTString version_ = u"HTTP/1.1";
  JHttpHeaders headers_;
  const uint8_t* body_ = nullptr;
  uint32_t bodyLength_ = 0;
  JHttpHeaderParser parser_;
};

class JHttpResponse {
 public:
  // "VERSION code reason"; false (the response unchanged) for a missing token or a code that is
  // not a number.
  bool parseStatusLine(const ZTString& line);
  ZTResult parseHeaderLine(const ZTString& line) { return parser_.parseLine(line, headers_); }
  // 2008 without the header, the conversion's error for a text that is no number, 2017 for a
  // negative length.
  ZTResult getContentLength(int32_t& length) const;
  // The same for lengths past 2 GiB, so that a reader can refuse a stated length it cannot take;
  // every "Content-Length" header must state the same length (else 2017).
  ZTResult getContentLength(int64_t& length) const;

  // The status line, the headers, the empty line and the body; "Content-Length" is set to the
  // body's size. 2005 for a status-line text with CR or LF.
  ZTResult serialize(ZTMemWriter& writer);

  int32_t status() const { return status_; }
  const ZTString& version() const { return version_; }
  const ZTString& reason() const { return reason_; }
  void setStatus(int32_t status, const ZTString& version, const ZTString& reason) {
    status_ = status;
    version_ = version;
    reason_ = reason;
  }
  JHttpHeaders& headers() { return headers_; }
  const JHttpHeaders& headers() const { return headers_; }
  const std::shared_ptr<ZTMemBlock>& body() const { return body_; }
  void setBody(std::shared_ptr<ZTMemBlock> body) { body_ = std::move(body); }

 private:
  int32_t status_ = 0;
  ZTString version_;
  ZTString reason_;
  JHttpHeaders headers_;
  std::shared_ptr<ZTMemBlock> body_;
  JHttpHeaderParser parser_;
};

// How much the receive buffer grows, given its size and the bytes used: nothing while more than
// 2,048 bytes are free; else doubling, at least to 4,096, at most 65,536 per step and never past
// 1,048,576 in all.
uint32_t httpBufferGrowth(uint32_t size, uint32_t used);

}  // namespace comm::dodiv
