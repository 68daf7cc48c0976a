// CryptoFactory: the SSL builder's maker of crypto handles. init sets up one TLS connection
// manager: the trusted roots of the automatic choice (test mode with the test set), the session
// cache of the security record and, for a server, its identity; createHandle makes one
// connection's handle for a peer name.
#pragma once

#include <memory>

#include "comm/io/CryptoConfig.h"
#include "net/tls/CBareConn.h"
#include "comm/io/crypto/CryptoHandle.h"

namespace comm::io::crypto {

class CryptoFactory {
 public:
  CryptoFactory(bool client, std::shared_ptr<CryptoConfig> config, std::shared_ptr<CryptoStats> stats);
  // 2021 without a record or when already initialised; 2008 without trusted certificates; 2005
  // for a server without identity; else the connection manager's failure.
  ZTResult init();
  // `peerName` is the peer's name in the byte-stream form of a string (a client checks the
  // server's certificate against it when it is not empty). 2021 before init.
  ZTResult createHandle(const ZTMemBlock& peerName, std::shared_ptr<CryptoHandle>& out);
  bool isClient() const { return client_; }

 private:
  ZTResult initConnectionMgr(const dodiv::tls::AbstractCertificateLoader& loader);

  bool client_;
  std::shared_ptr<CryptoConfig> config_;
  std::shared_ptr<CryptoStats> stats_;
  std::shared_ptr<CBareConnMgr> mgr_;
  ZTMemBlock sessionIdContext_;
};

}  // namespace comm::io::crypto
