/*
 * Sets up one TLS connection manager and makes a handle from it for each connection. init has to
 * succeed before createHandle: it draws the session id context, loads the trusted certificates and
 * lets initConnectionMgr fill mgr_. createHandle then nests three objects, a CBareConn inside a
 * CConn inside a CryptoHandle, and stops at the first failure.
 */
#include "comm/io/crypto/CryptoFactory.h"

#include <openssl/rand.h>

#include "comm/logging/CommLog.h"
#include "runtime/core/ZTNarrowString.h"

namespace comm::io::crypto {

using logging::logResult;

CryptoFactory::CryptoFactory(bool client, std::shared_ptr<CryptoConfig> config, std::shared_ptr<CryptoStats> stats)
    : client_(client), config_(std::move(config)), stats_(std::move(stats)) {}

ZTResult CryptoFactory::init() {
  // A filled mgr_ marks the factory as initialised, so a second init is refused before anything is
  // drawn or loaded again.
  if (!config_ || !stats_ || mgr_) return ZTError::ePreconditionFailed;
  uint8_t random = 0;
  if (RAND_bytes(&random, 1) != 1) return ZTError::eUnexpected;
  ZTResult result = sessionIdContext_.assign(&random, 1);
  if (result.isError()) return result;
  // The automatic choice: the live set with the live marker beside the executable, else the test set.
  std::shared_ptr<dodiv::tls::AbstractCertificateLoader> loader = config_->certificateLoader;
  if (!loader) loader = std::make_shared<dodiv::tls::CCertificateLoader>();
  result = loader->load(dodiv::tls::CertMode::eAutomatic);
  // A load that succeeds but yields no certificate is turned into an error here, so no manager is
  // made without trusted roots.
  if (!result.isError() && loader->certificates().size() == 0)
    result = ZTResult(ZTError::eNotFound, u"no trusted certificates configured");
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, logging::tags::cryptoFactory(), u"init: failed to load trusted certificates");
    return result;
  }
  return initConnectionMgr(*loader);
}

ZTResult CryptoFactory::initConnectionMgr(const dodiv::tls::AbstractCertificateLoader& loader) {
  TlsSettings settings;
  settings.sessionIdContext = sessionIdContext_;
  settings.trustedPem = loader.certificateText();
  settings.testMode = loader.isTest();
  settings.sessionCache = config_->reconnect;
  settings.commonNameSuffix = loader.commonNameSuffix();
  if (!client_) settings.identityPem = config_->serverIdentity;
  ZTResult result = CBareConnMgr::create(client_ ? ConnMode::eClient : ConnMode::eServer, settings, mgr_);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, logging::tags::cryptoFactory(),
              u"_initConnectionMgr: failed to create the connection manager");
  return result;
}

ZTResult CryptoFactory::createHandle(const ZTMemBlock& peerName, std::shared_ptr<CryptoHandle>& out) {
  out.reset();
  if (!mgr_) return ZTError::ePreconditionFailed;
  ZTString name;
  if (peerName.size() > 0) {
    ZTMemReader reader(&peerName);
    ZTResult read = reader.readString(name);
    if (read.isError()) return read;
  }
  // The manager gets the name twice, as the block it came in and as UTF-8 text cut by its byte
  // length.
  ZTUTF8String utf8(name);
  std::shared_ptr<CBareConn> bare;
  ZTResult result =
      mgr_->createConnection(peerName, std::string(utf8.data(), static_cast<size_t>(utf8.byteLength())), bare);
  if (result.isError()) return result;
  std::shared_ptr<CConn> conn;
  result = CConn::create(std::move(bare), conn);
  if (result.isError()) return result;
  out.reset(new (std::nothrow) CryptoHandle(client_, std::move(conn)));
  if (!out) return ZTError::eNoMemory;
  // out is already set when this init fails, so callers must go by the result and not by out.
  return out->init();
}

}  // namespace comm::io::crypto
