// The JEDI line: the one-line, HTTP-shaped handshake the client speaks first on a fresh
// connection to one of the service's servers, "JEDI <query> HTTP/1.0" and CR LF CR LF. The
// server answers with a line of the same shape; JediMessage parses that reply.
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"

namespace comm::dodiv {

// The connection ping: 39 bytes.
inline constexpr char kJediPingRequest[] = "JEDI request=ping&jedi=100 HTTP/1.0\r\n\r\n";

class JediMessage {
 public:
  // 2000 when the line has the verb "JEDI", a query and the version "HTTP/1.0" (tokens separated
  // by runs of spaces and tabs; whatever follows the version is ignored), else 2025 "Malformed
  // JEDI message". On success the query holds the decoded pairs.
  ZTResult parse(const ZTString& line);
  // Copies the key's value (empty when missing); true when it is not empty.
  bool hasValue(const ZTString& key, ZTString& value) const;
  const ZTQueryString& query() const { return query_; }

 private:
  ZTQueryString query_;
};

}  // namespace comm::dodiv
