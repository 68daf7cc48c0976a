// Memory-to-memory TLS over OpenSSL: a connection manager (one context: protocol, verification,
// trusted roots, the server's identity) and the connections it makes. A connection never touches a
// socket: the caller hands in received bytes and collects the bytes to send. Bytes handed in that
// OpenSSL has not consumed yet (the start of the next record, data behind the last handshake
// message) stay buffered in the connection for the next call.
//
// Trust: the peer's chain must end in one of the manager's trusted roots (never the system's
// store), and a client checks the server's certificate against the peer name it was made for
// (a host name, in the subject-alternative names or the common name; an address is not matched,
// as a server is reached at any address of its definition). Outside test
// mode a configured common-name suffix is checked as well.
//
// Every operation returns a ZTResult; a call in the wrong state answers 2021 (ePreconditionFailed).
// Failures carry "## SLS " with the source location and the queued OpenSSL errors. A connection
// is used by one thread at a time (the one that drives its socket); the manager is shared by the
// connections of any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"

namespace comm::dodiv::tls {

namespace ConnMode {
inline constexpr int32_t eServer = 1;
inline constexpr int32_t eClient = 2;
}  // namespace ConnMode

struct TlsSettings {
  ZTMemBlock sessionIdContext;
  std::string trustedPem;  // PEM certificates: the only roots a peer's chain may end in
  bool testMode = false;   // the trusted set is a test set: no common-name suffix check
  bool sessionCache = true;
  std::string commonNameSuffix;  // empty: no suffix check
  // A server's certificate and private key in PEM, optionally after a first line holding the
  // key's pass phrase. A manager of type 1 (server) cannot be made without one.
  std::string identityPem;
};

class CBareConn;

class CBareConnMgr : public std::enable_shared_from_this<CBareConnMgr> {
 public:
  // Type 2 makes client connections; type 1 server connections and needs an identity (2005
  // otherwise, as for any other type). On failure no manager is returned.
  static ZTResult create(int32_t type, const TlsSettings& settings, std::shared_ptr<CBareConnMgr>& out);
  ~CBareConnMgr();
  CBareConnMgr(const CBareConnMgr&) = delete;
  CBareConnMgr& operator=(const CBareConnMgr&) = delete;

  // A connection in the handshake state. `context` is kept with it; a client checks the server's
  // certificate against `peerName` when it is not empty.
  ZTResult createConnection(const ZTMemBlock& context, const std::string& peerName, std::shared_ptr<CBareConn>& out);
  int32_t getType() const { return type_; }
  bool isTestMode() const;

  struct Impl;

 private:
  CBareConnMgr(int32_t type, std::unique_ptr<Impl> impl);
  int32_t type_;
  std::unique_ptr<Impl> impl_;
};

class CBareConn {
 public:
  enum State : int32_t { eNotInit = 0, eHandshake = 1, eDataTransfer = 2, eClosed = 3, eFailed = 4, eReleased = 5 };

  ~CBareConn();
  CBareConn(const CBareConn&) = delete;
  CBareConn& operator=(const CBareConn&) = delete;

  // One handshake step over the received bytes: 2013 (eIncomplete) until the handshake is done,
  // 2014 (eEnd) when the peer closed, 9000 for a refused certificate. What must be sent is
  // appended to `out`, on failure too (an alert).
  ZTResult handshake(ZTMemReader& in, ZTMemWriter& out);
  // Plaintext in, TLS records out.
  ZTResult protect(ZTMemReader& plain, ZTMemWriter& out);
  // The same over plain memory; `consumed` counts the plaintext taken.
  ZTResult protect(const void* data, uint32_t length, uint32_t& consumed, ZTMemWriter& out);
  // TLS records in, plaintext out; half a record gives 2000 and no plaintext. 2014 when the peer's
  // close message arrived (the plaintext before it is still written).
  ZTResult process(ZTMemReader& in, ZTMemWriter& plain);
  // Writes the TLS close message (nothing once closed).
  ZTResult close(ZTMemWriter& out);
  ZTResult isPeerVerified(bool& verified) const;
  // The protocol as its record version reads: 30 SSL 3, 31 TLS 1.0 and so on to 34 for TLS 1.3;
  // 2008 while none is known. Only in data transfer.
  ZTResult version(int32_t& version) const;
  // The handshake resumed a session of an earlier connection to the same peer name.
  bool isResumed() const;
  int32_t getMode() const { return mode_; }
  int32_t state() const { return state_; }
  const ZTMemBlock& contextBlock() const { return context_; }
  // Frees the OpenSSL connection.
  void release();

  struct Impl;

 private:
  friend class CBareConnMgr;
  CBareConn(std::shared_ptr<CBareConnMgr> mgr, std::unique_ptr<Impl> impl, int32_t mode, const ZTMemBlock& context);
  ZTResult feed(ZTMemReader& in);
  ZTResult drain(ZTMemWriter& out);
  ZTResult verifyPeer();
  void settle(const ZTResult& result);

  std::shared_ptr<CBareConnMgr> mgr_;
  std::unique_ptr<Impl> impl_;
  int32_t mode_;
  int32_t state_ = eHandshake;
  bool peerVerified_ = false;
  ZTMemBlock context_;
};

}  // namespace comm::dodiv::tls
