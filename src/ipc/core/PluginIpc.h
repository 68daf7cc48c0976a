// The plug-in bindings. IPlugin is identified: its proxy learns the plug-in's ids, so one remote
// plug-in is one proxy and a plug-in coming home arrives as itself. Its queryInterface answer is
// wrapped by the factories registered for the queried id: an adapter in the plug-in's process
// (no server factory: 12504, nothing handed out), a proxy in the caller's (no client factory:
// 12505). IPluginParent is plain: no ids, no dead-peer reports.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "processes/plugins/IPlugin.h"

struct PluginIpc {
  using Interface = IPlugin;
  static constexpr const char16_t* kName = u"IPlugin";
  static constexpr const char* kComName = "IPluginIpcAdapter";
  // {AD1BD8E4-8EE0-29AB-0007-2EAA86BED45A}
  static constexpr pal::GUID kComIid = {0xAD1BD8E4, 0x8EE0, 0x29AB, {0x00, 0x07, 0x2E, 0xAA, 0x86, 0xBE, 0xD4, 0x5A}};
  static constexpr pal::GUID kInterfaceId = kPluginInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IPlugin::queryInterface>(u"queryInterface"));
};
TVQ_IPC_BINDING_EXTERN(PluginIpc);

struct PluginParentIpc {
  using Interface = IPluginParent;
  static constexpr const char16_t* kName = u"IPluginParent";
  static constexpr const char* kComName = "IPluginParentIpcAdapter";
  // {3C7E0A40-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A40, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr pal::GUID kInterfaceId = kPluginParentInterfaceId;
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IPluginParent::childTerminated>(u"childTerminated"));
};
TVQ_IPC_BINDING_EXTERN(PluginParentIpc);

using IPluginIpcAdapter = IpcComInterface<PluginIpc>;
using CPluginIpcAdapter = CIpcAdapter<PluginIpc>;
using IPluginParentIpcAdapter = IpcComInterface<PluginParentIpc>;
using CPluginParentIpcAdapter = CIpcAdapter<PluginParentIpc>;

class CPluginIpcProxy final : public CIpcProxy<PluginIpc> {
 public:
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;
};

class CPluginParentIpcProxy final : public CIpcProxy<PluginParentIpc> {
 public:
  ZTResult childTerminated(const ZTString& name, int32_t index) override;
};

template <>
struct IpcBindingOf<IPlugin> {
  using Desc = PluginIpc;
  using Proxy = CPluginIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(PluginIpc, CPluginIpcProxy);
TVQ_IPC_FACTORIES_EXTERN(PluginParentIpc, CPluginParentIpcProxy);
inline const bool gPluginIpcMarshaler = ipcMarshalerFlag<PluginIpc>();
inline const bool gPluginParentIpcMarshaler = ipcMarshalerFlag<PluginParentIpc>();
inline const RpcFactoryRegistration gPluginIpcFactories = ipcRegisterFactories<PluginIpc, CPluginIpcProxy>(u"Plugin");
inline const RpcFactoryRegistration gPluginParentIpcFactories =
    ipcRegisterFactories<PluginParentIpc, CPluginParentIpcProxy>(u"PluginParent");
