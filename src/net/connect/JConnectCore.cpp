#include "net/connect/JConnectCore.h"

#include "net/auth/JAuthServices.h"
#include "net/config/DOdivConfig.h"
#include "net/http/JHttpCoordinator.h"
#include "net/tls/JSslConnector.h"

namespace comm::dodiv {

// The same sockets as the HTTP client's.
std::shared_ptr<JSocket> JConnectCore::newSocket() const { return JPlainHttpSocketSource().newSocket(); }

std::shared_ptr<JSocket> JConnectCore::newDatagramSocket() const {
  return JSocketFactory(false, false, nullptr).newSocket();
}

ZTString JConnectCore::hostForProxy(uint32_t address) const { return ipToString(address); }

std::shared_ptr<tls::JSslConnectorFactory> JContextConnectCore::tlsFactory() const {
  return context_ ? std::dynamic_pointer_cast<tls::JSslConnectorFactory>(
                        context_->getService(ServiceId::eSecureConnectorFactory))
                  : nullptr;
}

ZTString JContextConnectCore::hostForProxy(uint32_t address) const {
  const auto config = context_ ? context_->config() : nullptr;
  return config ? config->hostForProxy(address) : ipToString(address);
}

std::shared_ptr<JSemaphore> JContextConnectCore::connectSemaphore() const {
  const auto config = context_ ? context_->config() : nullptr;
  return config ? config->semaphore() : nullptr;
}

std::shared_ptr<JAuthServices> JContextConnectCore::authServices() const {
  return context_ ? std::dynamic_pointer_cast<JAuthServices>(context_->getService(ServiceId::eAuthProvider)) : nullptr;
}

std::shared_ptr<JAuthenticator> JContextConnectCore::authenticatorFor(const ConnSpec& spec) const {
  const std::shared_ptr<JAuthServices> services = authServices();
  return services ? services->authenticatorFor(spec) : nullptr;
}

JBoundConnectCore::JBoundConnectCore(std::shared_ptr<DOdivConfig> config, std::shared_ptr<JAuthProviderService> auth)
    : config_(std::move(config)), auth_(std::move(auth)) {
  if (!config_) return;
  sockets_ = config_->createTcpSocketFactory(false);
  datagrams_ = config_->createUdpSocketFactory();
}

std::shared_ptr<JSocket> JBoundConnectCore::newSocket() const {
  return sockets_ ? sockets_->newSocket() : JConnectCore::newSocket();
}

std::shared_ptr<JSocket> JBoundConnectCore::newDatagramSocket() const {
  return datagrams_ ? datagrams_->newSocket() : JConnectCore::newDatagramSocket();
}

std::shared_ptr<tls::JSslConnectorFactory> JBoundConnectCore::tlsFactory() const {
  return config_ ? std::dynamic_pointer_cast<tls::JSslConnectorFactory>(
                       config_->getSubService(ServiceId::eSecureConnectorFactory))
                 : nullptr;
}

ZTString JBoundConnectCore::hostForProxy(uint32_t address) const {
  return config_ ? config_->hostForProxy(address) : ipToString(address);
}

std::shared_ptr<JSemaphore> JBoundConnectCore::connectSemaphore() const {
  return config_ ? config_->semaphore() : nullptr;
}

std::shared_ptr<JAuthServices> JBoundConnectCore::authServices() const {
  return std::dynamic_pointer_cast<JAuthServices>(auth_);
}

std::shared_ptr<JAuthenticator> JBoundConnectCore::authenticatorFor(const ConnSpec& spec) const {
  const std::shared_ptr<JAuthServices> services = authServices();
  return services ? services->authenticatorFor(spec) : nullptr;
}

}  // namespace comm::dodiv
