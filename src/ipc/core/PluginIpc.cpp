// The Plugin binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/PluginIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(PluginIpc);
TVQ_IPC_BINDING_INSTANTIATE(PluginParentIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(PluginIpc, CPluginIpcProxy);
TVQ_IPC_FACTORIES_INSTANTIATE(PluginParentIpc, CPluginParentIpcProxy);

ZTResult CPluginIpcProxy::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  return call<0>(interfaceId, out);
}

ZTResult CPluginParentIpcProxy::childTerminated(const ZTString& name, int32_t index) { return call<0>(name, index); }
