// Shared helpers of the io tests: a connected loopback pair of sockets, and a socket provider
// whose connect the test completes by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "net/socket/JSocket.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/tests/io/IoPipe.h"

namespace iotest {

struct SocketPair {
  std::shared_ptr<comm::dodiv::JSocket> client;
  std::shared_ptr<comm::dodiv::JSocket> server;
};

inline SocketPair loopbackPair() {
  auto ends = IoPipe::connectedPair();
  return {ends[0], ends[1]};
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
