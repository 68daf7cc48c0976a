// The PluginControl binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/PluginControlIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(PluginStatusChangeListenerIpc);
TVQ_IPC_BINDING_INSTANTIATE(PluginControlIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(PluginControlIpc, CPluginControlIpcProxy);

ZTResult CPluginStatusChangeListenerIpcProxy::statusChangeEvent(int32_t status) { return call<0>(status); }

ZTResult CPluginControlIpcProxy::start(const ZTContainer& parameters) { return call<0>(parameters); }

ZTResult CPluginControlIpcProxy::stop(const ZTContainer& parameters) { return call<1>(parameters); }

ZTResult CPluginControlIpcProxy::canStop(bool& canStop) { return call<2>(canStop); }

ZTResult CPluginControlIpcProxy::getStatus(int32_t& status) { return call<3>(status); }

ZTResult CPluginControlIpcProxy::setStatus(int32_t status) { return call<4>(status); }

ZTResult CPluginControlIpcProxy::registerStatusChangeListener(
    const std::shared_ptr<IPluginStatusChangeListener>& listener) {
  return call<5>(listener);
}

ZTResult CPluginControlIpcProxy::unregisterStatusChangeListener(
    const std::shared_ptr<IPluginStatusChangeListener>& listener) {
  return call<6>(listener);
}
