// The plug-in control binding and the status listener it carries. IPluginControl is plain. Its
// listeners are identified and cross with their ids: the control's process finds one it has seen
// before (its proxy, or the listener itself when it lives there) in the weak registry, so the
// listener is recognised at unregistration. A registration keeps the listener's proxy alive in the
// process's live manager until the unregistration (a second one answers 12502) or until the
// listener's process dies; the control's listener list holds it only weakly.
//
// The listener has no factories of its own: only the control binding makes its adapters and
// proxies.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "processes/plugins/IPluginControl.h"

struct PluginStatusChangeListenerIpc {
  using Interface = IPluginStatusChangeListener;
  static constexpr const char16_t* kName = u"IPluginStatusChangeListener";
  static constexpr const char* kComName = "IPluginStatusChangeListenerIpcAdapter";
  // {3C7E0A60-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A60, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IPluginStatusChangeListener::statusChangeEvent>(u"statusChangeEvent"));
};
TVQ_IPC_BINDING_EXTERN(PluginStatusChangeListenerIpc);

using IPluginStatusChangeListenerIpcAdapter = IpcComInterface<PluginStatusChangeListenerIpc>;
using CPluginStatusChangeListenerIpcAdapter = CIpcAdapter<PluginStatusChangeListenerIpc>;

class CPluginStatusChangeListenerIpcProxy final : public CIpcProxy<PluginStatusChangeListenerIpc> {
 public:
  ZTResult statusChangeEvent(int32_t status) override;
};

template <>
struct IpcBindingOf<IPluginStatusChangeListener> {
  using Desc = PluginStatusChangeListenerIpc;
  using Proxy = CPluginStatusChangeListenerIpcProxy;
};

struct PluginControlIpc {
  using Interface = IPluginControl;
  static constexpr const char16_t* kName = u"IPluginControl";
  static constexpr const char* kComName = "IPluginControlIpcAdapter";
  // {3C7E0A50-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0A50, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr pal::GUID kInterfaceId = kPluginControlInterfaceId;
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IPluginControl::start>(u"start"), ipcOp<&IPluginControl::stop>(u"stop"),
      ipcOp<&IPluginControl::canStop>(u"canStop"), ipcOp<&IPluginControl::getStatus>(u"getStatus"),
      ipcOp<&IPluginControl::setStatus>(u"setStatus"),
      ipcOp<&IPluginControl::registerStatusChangeListener>(u"registerStatusChangeListener", IpcKeep::eRetain),
      ipcOp<&IPluginControl::unregisterStatusChangeListener>(u"unregisterStatusChangeListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(PluginControlIpc);

using IPluginControlIpcAdapter = IpcComInterface<PluginControlIpc>;
using CPluginControlIpcAdapter = CIpcAdapter<PluginControlIpc>;

class CPluginControlIpcProxy final : public CIpcProxy<PluginControlIpc> {
 public:
  ZTResult start(const ZTContainer& parameters) override;
  ZTResult stop(const ZTContainer& parameters) override;
  ZTResult canStop(bool& canStop) override;
  ZTResult getStatus(int32_t& status) override;
  ZTResult setStatus(int32_t status) override;
  ZTResult registerStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) override;
  ZTResult unregisterStatusChangeListener(const std::shared_ptr<IPluginStatusChangeListener>& listener) override;
};

TVQ_IPC_FACTORIES_EXTERN(PluginControlIpc, CPluginControlIpcProxy);
inline const bool gPluginStatusChangeListenerIpcMarshaler = ipcMarshalerFlag<PluginStatusChangeListenerIpc>();
inline const bool gPluginControlIpcMarshaler = ipcMarshalerFlag<PluginControlIpc>();
inline const RpcFactoryRegistration gPluginControlIpcFactories =
    ipcRegisterFactories<PluginControlIpc, CPluginControlIpcProxy>(u"PluginControl");
