// The INet binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/INetIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(INetIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(INetIpc, CINetIpcProxy);

ZTResult CINetIpcProxy::dnsLookup(const ZTString& host, ZTString& addresses) { return call<0>(host, addresses); }

ZTResult CINetIpcProxy::getLocalHostAddress(uint32_t& address) { return call<1>(address); }

ZTResult CINetIpcProxy::registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) {
  return call<2>(service);
}

ZTResult CINetIpcProxy::unregisterAuthenticationService() { return call<3>(); }

ZTResult CINetIpcProxy::setUserLoggedOn(bool loggedOn) { return call<4>(loggedOn); }

ZTResult CINetIpcProxy::probe(const ZTString& hosts, const ZTString& ports) { return call<5>(hosts, ports); }

ZTResult CINetIpcProxy::getConnectionInfo(ZTString& info) { return call<6>(info); }

ZTResult CINetIpcProxy::registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) {
  return call<7>(listener);
}

ZTResult CINetIpcProxy::unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) {
  return call<8>(listener);
}

ZTResult CINetIpcProxy::requestWakeup(const std::list<ZTString>& first, const std::list<ZTString>& second) {
  return call<9>(first, second);
}
