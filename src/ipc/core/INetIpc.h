// The network service across processes: the network layer runs in the comm process; the other
// processes resolve names, probe ports, read the detection summary, send wake-up requests, report
// the user's log-on state and register their authentication service and connection-spec
// listeners through it. A plain interface (the service has no identity); the objects it carries
// are identified. A registered listener's proxy is kept alive in the comm process from its
// successful registration to its unregistration.
#pragma once

#include <list>

#include "ipc/core/AuthenticationServiceIpc.h"
#include "ipc/core/ConnSpecMonitorListenerIpc.h"
#include "ipc/core/RpcComContainerTranslators.h"

class IINet : public IRemotable {
 public:
  virtual ZTResult dnsLookup(const ZTString& host, ZTString& addresses) = 0;
  virtual ZTResult getLocalHostAddress(uint32_t& address) = 0;
  virtual ZTResult registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) = 0;
  virtual ZTResult unregisterAuthenticationService() = 0;
  virtual ZTResult setUserLoggedOn(bool loggedOn) = 0;
  virtual ZTResult probe(const ZTString& hosts, const ZTString& ports) = 0;
  virtual ZTResult getConnectionInfo(ZTString& info) = 0;
  virtual ZTResult registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) = 0;
  virtual ZTResult unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) = 0;
  virtual ZTResult requestWakeup(const std::list<ZTString>& first, const std::list<ZTString>& second) = 0;
};

// A list of texts crosses as a SAFEARRAY of BSTRs; an empty list as no array.
template <>
struct IpcArg<const std::list<ZTString>&> {
  static constexpr bool kOut = false;
  using Com = pal::SAFEARRAY*;
  using Local = std::list<ZTString>;
  using Holder = IpcSafeArrayHolder;
  static ZTResult send(const std::list<ZTString>& list, Holder& h, IpcCallContext&) {
    if (list.empty()) return ZTError::eNoError;
    const ZTResult r = RpcComContainerTranslators::stringListToSafeArray(list, h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    const ZTResult r = RpcComContainerTranslators::safeArrayToStringList(c, l);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

struct INetIpc {
  using Interface = IINet;
  static constexpr const char16_t* kName = u"IINet";
  static constexpr const char* kComName = "IINetIpcAdapter";
  // {3C7E0B60-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B60, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // {F3E1C6C1-A7FE-F17E-2538-E4E40A468CD6}
  static constexpr pal::GUID kInterfaceId = {0xF3E1C6C1, 0xA7FE, 0xF17E, {0x25, 0x38, 0xE4, 0xE4, 0x0A, 0x46, 0x8C, 0xD6}};
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IINet::dnsLookup>(u"dnsLookup"), ipcOp<&IINet::getLocalHostAddress>(u"getLocalHostAddress"),
      ipcOp<&IINet::registerAuthenticationService>(u"registerAuthenticationService"),
      ipcOp<&IINet::unregisterAuthenticationService>(u"unregisterAuthenticationService"),
      ipcOp<&IINet::setUserLoggedOn>(u"setUserLoggedOn"), ipcOp<&IINet::probe>(u"probe"),
      ipcOp<&IINet::getConnectionInfo>(u"getConnectionInfo"),
      ipcOp<&IINet::registerConnSpecMonitorListener>(u"registerConnSpecMonitorListener", IpcKeep::eRetain),
      ipcOp<&IINet::unregisterConnSpecMonitorListener>(u"unregisterConnSpecMonitorListener", IpcKeep::eRelease),
      ipcOp<&IINet::requestWakeup>(u"requestWakeup"));
};
TVQ_IPC_BINDING_EXTERN(INetIpc);

using IINetIpcAdapter = IpcComInterface<INetIpc>;
using CINetIpcAdapter = CIpcAdapter<INetIpc>;

class CINetIpcProxy final : public CIpcProxy<INetIpc> {
 public:
  ZTResult dnsLookup(const ZTString& host, ZTString& addresses) override;
  ZTResult getLocalHostAddress(uint32_t& address) override;
  ZTResult registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) override;
  ZTResult unregisterAuthenticationService() override;
  ZTResult setUserLoggedOn(bool loggedOn) override;
  ZTResult probe(const ZTString& hosts, const ZTString& ports) override;
  ZTResult getConnectionInfo(ZTString& info) override;
  ZTResult registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override;
  ZTResult unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override;
  ZTResult requestWakeup(const std::list<ZTString>& first, const std::list<ZTString>& second) override;
};

TVQ_IPC_FACTORIES_EXTERN(INetIpc, CINetIpcProxy);
inline const bool gINetIpcMarshaler = ipcMarshalerFlag<INetIpc>();
inline const RpcFactoryRegistration gINetIpcFactories = ipcRegisterFactories<INetIpc, CINetIpcProxy>(u"INet");
