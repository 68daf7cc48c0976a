// SSLBuilder: makes the crypto handler of each new secure connection. Role 1 builds client
// handlers and never sheds; any other role builds server handlers and, with a "shedThreshold",
// refuses new handlers with 2011 (eTooMany) while that many handshakes are in progress.
//
//   SSLBuilder builder(1, input);           // input: the security and crypto records
//   builder.init();                         // the crypto factory and its TLS context
//   builder.createHandler(u"10.0.0.5", handler);
//   ioStack->addLayer(handler);
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/CryptoConfig.h"
#include "comm/io/crypto/CryptoFactory.h"
#include "comm/io/crypto/CryptoHandler.h"
#include "comm/logging/LogTag.h"

namespace comm::io::crypto {

inline constexpr int32_t kClientRole = 1;

class SSLBuilder {
 public:
  // `device` is the optional buffered device, only remembered (it shows in the log tag). Null clock: the comm clock,
  // for the handlers' time-outs.
  SSLBuilder(int32_t role, SSLBuilderInput input, std::shared_ptr<void> device = nullptr,
             std::shared_ptr<IPostHandshakeProvider> provider = nullptr, AdjustedTime* clock = nullptr);
  virtual ~SSLBuilder() = default;

  // A handler with an empty peer name.
  virtual ZTResult createHandler(std::shared_ptr<CryptoHandler>& out);
  // A handler around an existing handle.
  virtual ZTResult createHandler(const std::shared_ptr<CryptoHandle>& handle, std::shared_ptr<CryptoHandler>& out);
  // A handler for a connection to `peerName` (the server's certificate must name it).
  virtual ZTResult createHandler(const ZTString& peerName, std::shared_ptr<CryptoHandler>& out);
  virtual const std::shared_ptr<void>& creatorObject() const { return creatorObject_; }
  // 2021 without the records; 2004 when the factory cannot be made; else the factory's init.
  virtual ZTResult init();

  int32_t role() const { return role_; }
  const logging::LogTag& logTag() const { return tag_; }

 private:
  ZTResult checkThreshold();
  ZTResult createHandle(const ZTString& peerName, std::shared_ptr<CryptoHandle>& out);
  ZTResult makeHandler(const std::shared_ptr<CryptoHandle>& handle, std::shared_ptr<CryptoHandler>& out);

  int32_t role_;
  std::shared_ptr<void> device_;
  SSLBuilderInput input_;
  std::shared_ptr<IPostHandshakeProvider> provider_;
  std::shared_ptr<void> creatorObject_;
  std::unique_ptr<CryptoFactory> factory_;
  AdjustedTime* clock_;
  logging::LogTag tag_;
};

}  // namespace comm::io::crypto
