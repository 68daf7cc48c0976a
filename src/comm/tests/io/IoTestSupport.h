// Shared helpers of the io tests: a connected loopback pair of sockets, and a socket provider
// whose connect the test completes by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "comm/dodiv/JSocket.h"
#include "comm/io/JSocketAdapter.h"
#include "pal/net/PalSocket.h"

namespace iotest {

struct SocketPair {
  std::shared_ptr<comm::dodiv::JSocket> client;
  std::shared_ptr<comm::dodiv::JSocket> server;
};

inline SocketPair loopbackPair() {
  SocketPair pair;
  uint32_t loopback = 0;
  pal::net::parseDottedQuad("127.0.0.1", loopback);
  const int32_t listener = pal::net::listenTcp(loopback, 0, 4);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  pair.client = std::make_shared<comm::dodiv::JSocket>();
  pair.client->create(true);
  pair.client->connect(loopback, port, 5000);
  const int32_t accepted = pal::net::accept(listener);
  pal::net::closeSocket(listener);
  pair.server = std::make_shared<comm::dodiv::JSocket>();
  if (accepted >= 0) pair.server->adopt(accepted, true);
  return pair;
}

struct ManualAttempt : comm::io::IConnectAttempt {
  void cancel() override { ++cancels; }
  int cancels = 0;
};

// Keeps the callback; the test calls it.
struct ManualProvider : comm::io::ISocketProvider {
  ZTResult connect(comm::dodiv::JScheduler*, int32_t timeoutMs, int32_t, int32_t,
                   std::shared_ptr<comm::io::IConnectCallback> cb, std::shared_ptr<comm::io::IConnectAttempt>& out,
                   int32_t) override {
    timeout = timeoutMs;
    callback = std::move(cb);
    out = attempt;
    return ZTError::eNoError;
  }
  int32_t timeout = 0;
  std::shared_ptr<comm::io::IConnectCallback> callback;
  std::shared_ptr<ManualAttempt> attempt = std::make_shared<ManualAttempt>();
};

inline comm::io::SocketProviderFactory providerOf(std::shared_ptr<ManualProvider> provider) {
  return [provider](const comm::io::AdapterParams&, std::shared_ptr<comm::io::ISocketProvider>& out) {
    out = provider;
    return ZTResult(ZTError::eNoError);
  };
}

}  // namespace iotest
