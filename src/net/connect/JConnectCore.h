// What a connection attempt takes from the network layer's core: new sockets, whether TLS can be
// had and its connector factory, the host text an HTTP proxy is sent for an address, the connect
// semaphore that lets two multi-address attempts connect at a time, and proxy authentication (the
// authenticator for a spec's proxy, the auth services). JContextConnectCore answers them from a
// library context.
#pragma once

#include <cstdint>
#include <memory>

#include "net/core/DOdivContext.h"
#include "net/socket/JSocket.h"
#include "net/socket/JSocketFactory.h"
#include "net/spec/ConnSpec.h"
#include "net/spec/JSemaphore.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JAuthenticator;
class JAuthServices;

namespace tls {
class JSslConnectorFactory;
}

class JConnectCore {
 public:
  virtual ~JConnectCore() = default;
  // A created, non-blocking TCP socket (no delay and keep-alive on), or null.
  virtual std::shared_ptr<JSocket> newSocket() const;
  // A created, non-blocking UDP socket, or null.
  virtual std::shared_ptr<JSocket> newDatagramSocket() const;
  virtual std::shared_ptr<tls::JSslConnectorFactory> tlsFactory() const = 0;
  bool tlsAvailable() const { return tlsFactory() != nullptr; }
  // The dotted quad, or its DNS-through-proxy form when a suffix is configured.
  virtual ZTString hostForProxy(uint32_t address) const;
  // Null: multi-address attempts do not wait for each other.
  virtual std::shared_ptr<JSemaphore> connectSemaphore() const = 0;
  // The authenticator for the spec's proxy; null when there is none.
  virtual std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec& spec) const = 0;
  // The authenticators, stored credentials and credential acquisition; null without them.
  virtual std::shared_ptr<JAuthServices> authServices() const { return nullptr; }
};

class JContextConnectCore : public JConnectCore {
 public:
  explicit JContextConnectCore(std::shared_ptr<DOdivContext> context) : context_(std::move(context)) {}
  std::shared_ptr<tls::JSslConnectorFactory> tlsFactory() const override;
  ZTString hostForProxy(uint32_t address) const override;
  std::shared_ptr<JSemaphore> connectSemaphore() const override;
  // The Authentication Provider service's, for the spec's authentication choice.
  std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec& spec) const override;
  std::shared_ptr<JAuthServices> authServices() const override;

 private:
  std::shared_ptr<DOdivContext> context_;
};

// The same answers from a configuration and an authentication provider, for what is given those
// rather than a context (the socket providers and the detecting spec provider).
class JBoundConnectCore : public JConnectCore {
 public:
  JBoundConnectCore(std::shared_ptr<DOdivConfig> config, std::shared_ptr<JAuthProviderService> auth);
  // From the configuration's TCP factory, without address reuse, and its UDP factory.
  std::shared_ptr<JSocket> newSocket() const override;
  std::shared_ptr<JSocket> newDatagramSocket() const override;
  std::shared_ptr<tls::JSslConnectorFactory> tlsFactory() const override;
  ZTString hostForProxy(uint32_t address) const override;
  std::shared_ptr<JSemaphore> connectSemaphore() const override;
  std::shared_ptr<JAuthenticator> authenticatorFor(const ConnSpec& spec) const override;
  std::shared_ptr<JAuthServices> authServices() const override;

 private:
  std::shared_ptr<DOdivConfig> config_;
  std::shared_ptr<JAuthProviderService> auth_;
  std::shared_ptr<JSocketFactory> sockets_;
  std::shared_ptr<JSocketFactory> datagrams_;
};

}  // namespace comm::dodiv
