// What the detection tests share: a core without TLS, connect semaphore or authenticators.
#pragma once

#include <memory>

#include "net/connect/JConnectCore.h"

namespace detecttest {

struct PlainCore : comm::dodiv::JConnectCore {
  std::shared_ptr<comm::dodiv::tls::JSslConnectorFactory> tlsFactory() const override { return nullptr; }
  std::shared_ptr<comm::dodiv::JSemaphore> connectSemaphore() const override { return nullptr; }
  std::shared_ptr<comm::dodiv::JAuthenticator> authenticatorFor(const comm::dodiv::ConnSpec&) const override {
    return nullptr;
  }
};

}  // namespace detecttest
