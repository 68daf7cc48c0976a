// A socket provider for the gateway stand-in: it connects at once to 127.0.0.1 at a given port,
// where the network layer's provider would go through its failover machinery.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/io/JSocketAdapter.h"
#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"

namespace e2e {

// Connects on the thread that asks.
class GatewayLoopbackProvider : public comm::io::ISocketProvider {
 public:
  explicit GatewayLoopbackProvider(uint16_t port) : port_(port) {}
  ZTResult connect(comm::dodiv::JScheduler*, int32_t, int32_t, int32_t, std::shared_ptr<comm::io::IConnectCallback> callback,
                   std::shared_ptr<comm::io::IConnectAttempt>&, int32_t) override {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    auto socket = std::make_shared<comm::dodiv::JSocket>();
    if (socket->create(true).isError() || socket->connect(loopback, port_, 2000).isError()) {
      callback->onFailed(ZTError::eIOError);
    } else {
      socket->setOption(comm::dodiv::JSocketOption::eNoDelay, 1);
      callback->onConnected(socket);
    }
    return ZTError::eNoError;
  }

 private:
  uint16_t port_;
};

}  // namespace e2e
