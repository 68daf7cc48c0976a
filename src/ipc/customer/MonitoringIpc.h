// Monitoring across processes: the launcher asks the monitoring plug-in for a collection and
// hears through its registered listener whether it completed or failed. The control record
// crosses as its container's XML text.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/customer/CustomerDispatch.h"

class IMonitoringListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult dataCollectionCompleteEvent(const ZTContainer& result) = 0;
  virtual ZTResult dataCollectionFailedEvent(const ZTContainer& result) = 0;
};

class IMonitoring : public IIdentifiedRemotable {
 public:
  // The monitoring control record, a container of its own members.
  virtual ZTResult collectData(const ZTContainer& params) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IMonitoringListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IMonitoringListener>& listener) = 0;
};

struct MonitoringListenerIpc {
  using Interface = IMonitoringListener;
  static constexpr const char16_t* kName = u"IMonitoringListener";
  static constexpr const char* kComName = "IMonitoringListenerIpcAdapter";
  // {814C1306-5707-6753-ABDD-FCA3E14D6ADA}
  static constexpr pal::GUID kComIid = {0x814C1306, 0x5707, 0x6753, {0xAB, 0xDD, 0xFC, 0xA3, 0xE1, 0x4D, 0x6A, 0xDA}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IMonitoringListener::dataCollectionCompleteEvent>(u"dataCollectionCompleteEvent"),
                      ipcOp<&IMonitoringListener::dataCollectionFailedEvent>(u"dataCollectionFailedEvent"));
};
TVQ_IPC_BINDING_EXTERN(MonitoringListenerIpc);
extern template class CIpcListenerProxy<MonitoringListenerIpc>;

using IMonitoringListenerIpcAdapter = IpcComInterface<MonitoringListenerIpc>;
using CMonitoringListenerIpcAdapter = CIpcAdapter<MonitoringListenerIpc>;

class CMonitoringListenerIpcProxy final : public CCustomerListenerProxy<MonitoringListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IMonitoringListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMonitoringListenerIpcProxy>(out, pointer);
  }
  ZTResult dataCollectionCompleteEvent(const ZTContainer& result) override;
  ZTResult dataCollectionFailedEvent(const ZTContainer& result) override;
};

template <>
struct IpcBindingOf<IMonitoringListener> {
  using Desc = MonitoringListenerIpc;
  using Proxy = CMonitoringListenerIpcProxy;
};

struct MonitoringIpc {
  using Interface = IMonitoring;
  static constexpr const char16_t* kName = u"IMonitoring";
  static constexpr const char* kComName = "IMonitoringIpcAdapter";
  // {B3F6846A-C6F9-7735-F99A-BBC3AF45B52E}
  static constexpr pal::GUID kComIid = {0xB3F6846A, 0xC6F9, 0x7735, {0xF9, 0x9A, 0xBB, 0xC3, 0xAF, 0x45, 0xB5, 0x2E}};
  // {1D5F9D24-FC37-6649-F5CC-EA1C1BF93567}
  static constexpr pal::GUID kInterfaceId = {0x1D5F9D24, 0xFC37, 0x6649, {0xF5, 0xCC, 0xEA, 0x1C, 0x1B, 0xF9, 0x35, 0x67}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IMonitoring::collectData>(u"collectData"),
                      ipcOp<&IMonitoring::registerListener>(u"registerListener", IpcKeep::eRetain),
                      ipcOp<&IMonitoring::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(MonitoringIpc);

using IMonitoringIpcAdapter = IpcComInterface<MonitoringIpc>;
using CMonitoringIpcAdapter = CIpcAdapter<MonitoringIpc>;

class CMonitoringIpcProxy final : public CIpcProxy<MonitoringIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IMonitoring>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMonitoringIpcProxy>(out, pointer);
  }
  ZTResult collectData(const ZTContainer& params) override;
  ZTResult registerListener(const std::shared_ptr<IMonitoringListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IMonitoringListener>& l) override;
};

template <>
struct IpcBindingOf<IMonitoring> {
  using Desc = MonitoringIpc;
  using Proxy = CMonitoringIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(MonitoringIpc, CMonitoringIpcProxy);
inline const bool gMonitoringListenerIpcMarshaler = ipcMarshalerFlag<MonitoringListenerIpc>();
inline const bool gMonitoringIpcMarshaler = ipcMarshalerFlag<MonitoringIpc>();
inline const RpcFactoryRegistration gMonitoringIpcFactories =
    ipcRegisterFactories<MonitoringIpc, CMonitoringIpcProxy>(u"Monitoring");
