// The services manager across processes: a process adds a service under the 16-byte id of its
// remotable interface, and any process asks for the service of an id. Services travel as adapters
// and proxies made by RpcFactory under that id, so the services manager never needs to know
// their interfaces. A plain interface: no ids, no dead-peer reports.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "processes/plugins/IServicesManager.h"

struct ServicesManagerIpc {
  using Interface = IServicesManager;
  static constexpr const char16_t* kName = u"IServicesManager";
  static constexpr const char* kComName = "IServicesManagerIpcAdapter";
  // {3C7E0A10-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A10, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr pal::GUID kInterfaceId = kServicesManagerInterfaceId;
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IServicesManager::addService>(u"addService"),
                                               ipcOp<&IServicesManager::queryService>(u"queryService"));
};
TVQ_IPC_BINDING_EXTERN(ServicesManagerIpc);

using IServicesManagerIpcAdapter = IpcComInterface<ServicesManagerIpc>;
using CServicesManagerIpcAdapter = CIpcAdapter<ServicesManagerIpc>;

class CServicesManagerIpcProxy final : public CIpcProxy<ServicesManagerIpc> {
 public:
  ZTResult addService(const pal::GUID& interfaceId, const std::shared_ptr<IRemotable>& service) override;
  ZTResult queryService(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& service) override;
};

TVQ_IPC_FACTORIES_EXTERN(ServicesManagerIpc, CServicesManagerIpcProxy);
inline const bool gServicesManagerIpcMarshaler = ipcMarshalerFlag<ServicesManagerIpc>();
inline const RpcFactoryRegistration gServicesManagerIpcFactories =
    ipcRegisterFactories<ServicesManagerIpc, CServicesManagerIpcProxy>(u"ServicesManager");
