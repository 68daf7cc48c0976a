// The io adaptor's socket provider in production: the network layer's JEDI provider for the
// server definition's addresses and ports. Its connect runs on a worker of the caller's scheduler
// pool and the outcome comes back on the pool's own thread, within one of its passes; a cancelled
// attempt gives no callback.
#pragma once

#include <memory>

#include "comm/io/JSocketAdapter.h"

namespace comm::dodiv {
class JFailOverSocketProviderBase;
}  // namespace comm::dodiv

namespace comm::io {

class JediSocketProvider : public ISocketProvider {
 public:
  explicit JediSocketProvider(std::shared_ptr<dodiv::JFailOverSocketProviderBase> provider)
      : provider_(std::move(provider)) {}
  // The adaptor's factory: 2018 when the library instance has no JEDI providers.
  static ZTResult create(const AdapterParams& params, std::shared_ptr<ISocketProvider>& out);

  // `mode` 1 asks for the JEDI ping, `flags` other than 0 for a connection without TLS; 2005
  // without a pool.
  ZTResult connect(dodiv::JScheduler* pool, int32_t timeoutMs, int32_t mode, int32_t flags,
                   std::shared_ptr<IConnectCallback> callback, std::shared_ptr<IConnectAttempt>& attempt,
                   int32_t hostIndex) override;

 private:
  std::shared_ptr<dodiv::JFailOverSocketProviderBase> provider_;
};

}  // namespace comm::io
