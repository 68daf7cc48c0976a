// The stages of one connection attempt. The attempt context says what the attempt wants (TLS, the
// ping), where it goes and how a made stage joins the attempt's sequence; the builder makes the
// stages of a connection method, attaches the socket and hands each to the context's adder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/connect/JConnectCore.h"
#include "net/spec/ConnSpec.h"
#include "net/stage/JStage.h"
#include "runtime/core/ZTMemBlock.h"

namespace comm::dodiv {

class JHttpProxyResponseObserver;

struct JAttemptContext {
  using Adder = std::function<void(std::shared_ptr<JStage> stage, const char16_t* name)>;

  bool tlsWanted = false;
  bool pingWanted = false;
  uint32_t targetAddress = 0;  // network order
  std::shared_ptr<ZTMemBlock> serverId;
  std::shared_ptr<ConnSpec> spec;
  // Appends a stage to the attempt's sequence (a detection attempt wraps it first).
  Adder addStage;
  // Appends a ping stage (wrapped to time it); the stage adder when empty.
  Adder addPing;
};

class JStageBuilder {
 public:
  JStageBuilder(const JConnectCore& core, JAttemptContext& context, std::shared_ptr<JSocket> socket)
      : core_(core), context_(context), socket_(std::move(socket)) {}

  void addTcpConnect(uint32_t address, uint16_t port, const char16_t* name);
  // To the target on the spec's port.
  void addDirect();
  // TCP connect to the proxy, then CONNECT to the target.
  void addHttpProxy(std::shared_ptr<JAuthenticator> authenticator, std::shared_ptr<JHttpProxyResponseObserver> observer);
  // TCP connect to the target on port 80, then CONNECT to it on the spec's port.
  void addTransparent(std::shared_ptr<JAuthenticator> authenticator,
                      std::shared_ptr<JHttpProxyResponseObserver> observer);
  void addSocks();
  // The TLS connector when the TLS service is installed; nothing (with a warning) otherwise.
  void addTls(const char16_t* name);
  // Three JEDI ping stages.
  void addPing();

 private:
  void add(std::shared_ptr<JStage> stage, const char16_t* name, bool ping = false);

  const JConnectCore& core_;
  JAttemptContext& context_;
  std::shared_ptr<JSocket> socket_;
};

// The stages of the spec's method, then TLS when wanted (never for Direct) and the ping when
// wanted: 4002 "no connection to host" for a method without stages.
ZTResult addSpecStages(JStageBuilder& builder, const JAttemptContext& context,
                       const std::shared_ptr<JAuthenticator>& authenticator,
                       const std::shared_ptr<JHttpProxyResponseObserver>& observer);

}  // namespace comm::dodiv
