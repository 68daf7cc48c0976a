#include "net/connect/JConnectCore.h"

#include "net/config/DOdivConfig.h"
#include "net/tls/JSslConnector.h"

namespace comm::dodiv {

std::shared_ptr<JSocket> JConnectCore::newSocket() const {
  auto socket = std::make_shared<JSocket>();
  if (socket->create(true).isError()) return nullptr;
  socket->setOption(JSocketOption::eNoDelay, 1);
  socket->setOption(JSocketOption::eKeepAlive, 1);
  socket->setOption(JSocketOption::eIoTimeout, -1);
  return socket;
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

}  // namespace comm::dodiv
