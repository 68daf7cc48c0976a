// What the manager and its connections share behind their headers: the OpenSSL objects and the
// error helpers. Included by the two .cpp files of the TLS library only.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/tls/CBareConn.h"

namespace comm::dodiv::tls {

inline constexpr const char16_t* kSlsTag = u"## SLS ";

// A failure with "## SLS " and the location, followed by every queued OpenSSL error (the queue is
// emptied either way).
ZTResult slsError(ZTResultCode code, const char* file, int line, const char16_t* text = nullptr);
#define SLS_ERROR(code, ...) slsError((code), __FILE__, __LINE__, ##__VA_ARGS__)
// Forgets the queued OpenSSL errors (left behind by calls whose failure is handled).
void clearOpensslErrors();

struct CBareConnMgr::Impl {
  ~Impl();
  SSL_CTX* ctx = nullptr;
  bool testMode = false;
  bool sessionCache = false;
  std::string commonNameSuffix;
  // Client sessions for resumption, by peer name; each holds one reference. Connections on
  // different threads store sessions (a ticket may come long after the handshake): locked.
  std::mutex sessionsLock;
  std::map<std::string, SSL_SESSION*> sessions;
};

struct CBareConn::Impl {
  ~Impl();
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // received bytes OpenSSL has not read yet (owned by ssl)
  BIO* out = nullptr;  // bytes OpenSSL wrote for the peer (owned by ssl)
  std::string peerName;
  CBareConnMgr::Impl* mgr = nullptr;
  std::vector<uint8_t> readChunk;
};

// The index of the connection pointer in each SSL's extra data (for the session callback).
int connectionIndex();

}  // namespace comm::dodiv::tls
