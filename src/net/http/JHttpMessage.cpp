/*
 * Writes requests and responses as HTTP/1.x bytes, takes their first lines apart, reads the stated
 * body length and works out buffer growth. Serialising first makes Content-Length agree with the
 * body, which changes the object's own headers, and then appends first line, headers, empty line
 * and body, stopping at the first error. By then the writer may hold part of a message, so its
 * content counts only after success. The first-line parsers fill local values and assign the
 * fields once every needed token is good.
 */
#include "net/http/JHttpMessage.h"

#include <algorithm>
#include <vector>

namespace comm::dodiv {

namespace {

constexpr uint32_t kFreeBeforeGrowth = 2048;
constexpr uint32_t kMinimumSize = 4096;
constexpr uint32_t kMaximumStep = 65536;
constexpr uint32_t kMaximumSize = 1048576;

// The next token after blanks from `position`; `position` moves past it.
ZTString nextToken(const ZTString& line, int32_t& position) {
  // A run of spaces counts as one separator, and a line with nothing left gives an empty token,
  // which the callers take as missing.
  const int32_t start = line.findNotOneOf(u" ", position);
  if (start < 0) {
    position = line.length();
    return ZTString();
  }
  int32_t end = line.findOneOf(u" ", start);
  if (end < 0) end = line.length();
  // The position stays on the blank after the token, not beyond it; parseStatusLine relies on this
  // to find the reason.
  position = end;
  return line.substr(start, end - start);
}

ZTResult setLineText(ZTString& field, const ZTString& value) {
  if (httpHasLineBreak(value)) return ZTError::eBadParameter;
  field = value;
  return ZTError::eNoError;
}

}  // namespace

ZTResult JHttpRequest::setMethod(const ZTString& method) { return setLineText(method_, method); }
ZTResult JHttpRequest::setPath(const ZTString& path) { return setLineText(path_, path); }
ZTResult JHttpRequest::setVersion(const ZTString& version) { return setLineText(version_, version); }

ZTResult JHttpRequest::serialize(ZTMemWriter& writer) {
  // The setters refuse line breaks, but parseRequestLine assigns its tokens without that check, so
  // the fields are tested again before they go out.
  if (httpHasLineBreak(method_) || httpHasLineBreak(path_) || httpHasLineBreak(version_)) {
    return ZTError::eBadParameter;
  }
  if (hasBody()) {
    const ZTResult r = headers_.set(u"Content-Length", ZTString(bodyLength_, 10));
    if (r.isError()) return r;
    // The change stays in the object: method() reports POST afterwards, even if the body is then
    // taken away.
    if (method_ == u"GET") method_ = u"POST";
  } else {
    headers_.remove(u"Content-Length");
  }
  ZTResult r = httpWriteText(writer, method_);
  if (!r.isError()) r = httpWriteText(writer, u" ");
  if (!r.isError()) r = httpWriteText(writer, path_);
  if (!r.isError()) r = httpWriteText(writer, u" ");
  if (!r.isError()) r = httpWriteText(writer, version_);
  if (!r.isError()) r = httpWriteText(writer, u"\r\n");
  if (!r.isError()) r = headers_.write(writer);
  if (!r.isError()) r = httpWriteText(writer, u"\r\n");
  if (!r.isError() && hasBody()) r = writer.writeBytes(body_, bodyLength_);
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

bool JHttpRequest::parseRequestLine(const ZTString& line) {
  int32_t position = 0;
  const ZTString method = nextToken(line, position);
  const ZTString path = nextToken(line, position);
  const ZTString version = nextToken(line, position);
  // Tokens after the third are ignored.
  if (method.empty() || path.empty() || version.empty()) return false;
  method_ = method;
  path_ = path;
  version_ = version;
  return true;
}

bool JHttpResponse::parseStatusLine(const ZTString& line) {
  int32_t position = 0;
  const ZTString version = nextToken(line, position);
  const ZTString code = nextToken(line, position);
  int32_t status = 0;
  if (version.empty() || code.empty() || code.toInt32(status).isError()) return false;
  status_ = status;
  version_ = version;
  // The reason may hold spaces, so it is the rest of the line and not a token. In "HTTP/1.1 200
  // OK" the code ends at position 12 and the reason starts at 13.
  reason_ = position < line.length() ? line.substr(position + 1) : ZTString();
  return true;
}

ZTResult JHttpResponse::getContentLength(int32_t& length) const {
  ZTString text;
  // This overload looks at the first Content-Length alone and leaves `length` unchanged on an
  // error.
  if (!headers_.get(u"Content-Length", text)) return ZTError::eNotFound;
  int32_t value = 0;
  const ZTResult r = text.toInt32(value);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (value < 0) return ZTError::eBadFormat;
  length = value;
  return ZTError::eNoError;
}

ZTResult JHttpResponse::serialize(ZTMemWriter& writer) {
  // setStatus stores its texts unchecked, so line breaks are caught here, before anything is
  // written.
  if (httpHasLineBreak(version_) || httpHasLineBreak(reason_)) return ZTError::eBadParameter;
  // A response without a body states a length of 0.
  const uint32_t length = body_ ? body_->size() : 0;
  ZTResult r = headers_.set(u"Content-Length", ZTString(length, 10));
  ZTString statusLine;
  statusLine.format(u"%s %d %s\r\n", version_.c_str(), status_, reason_.c_str());
  if (!r.isError()) r = httpWriteText(writer, statusLine);
  if (!r.isError()) r = headers_.write(writer);
  if (!r.isError()) r = httpWriteText(writer, u"\r\n");
  if (!r.isError() && length) r = writer.writeBytes(body_->data(), length);
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

ZTResult JHttpResponse::getContentLength(int64_t& length) const {
  std::vector<ZTString> texts;
  if (!headers_.getAll(u"Content-Length", texts)) return ZTError::eNotFound;
  int64_t first = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    ZTString& text = texts[i];
    // The header parser strips leading blanks only, so trailing ones go here.
    text.trimRight(u" \t");
    int64_t value = 0;
    const ZTResult r = text.toInt64(value);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (value < 0) return ZTResult(ZTError::eBadFormat, u"Negative Content-Length");
    // Two lengths that differ leave the body's end to whoever reads it: refused.
    if (i > 0 && value != first) return ZTResult(ZTError::eBadFormat, u"Conflicting Content-Length headers");
    first = value;
  }
  // Set only after all the headers agree: "5" and "5" give 5, while "5" and "6" end above with
  // `length` untouched.
  length = first;
  return ZTError::eNoError;
}

uint32_t httpBufferGrowth(uint32_t size, uint32_t used) {
  // The first test keeps the unsigned subtraction from wrapping when `used` has reached `size`.
  if (size > used && size - used > kFreeBeforeGrowth) return 0;
  // Size 0 grows by 4,096, size 1,000 by 3,096 and size 5,000 by 5,000. Size 100,000 is held to a
  // step of 65,536, and 1,040,000 gets just the 8,576 left below the limit.
  uint32_t growth = std::max(size, kMinimumSize > size ? kMinimumSize - size : 0u);
  growth = std::min(growth, kMaximumStep);
  growth = std::min(growth, size < kMaximumSize ? kMaximumSize - size : 0u);
  // Zero can mean enough free room or a buffer at its limit; the caller has to tell the two apart,
  // as makeRoom does.
  return growth;
}

}  // namespace comm::dodiv
