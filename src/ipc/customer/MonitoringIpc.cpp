// The monitoring bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/MonitoringIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MonitoringListenerIpc);
template class CIpcListenerProxy<MonitoringListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(MonitoringIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(MonitoringIpc, CMonitoringIpcProxy);

ZTResult CMonitoringListenerIpcProxy::dataCollectionCompleteEvent(const ZTContainer& result) { return call<0>(result); }
ZTResult CMonitoringListenerIpcProxy::dataCollectionFailedEvent(const ZTContainer& result) { return call<1>(result); }
ZTResult CMonitoringIpcProxy::collectData(const ZTContainer& params) { return call<0>(params); }
ZTResult CMonitoringIpcProxy::registerListener(const std::shared_ptr<IMonitoringListener>& l) { return call<1>(l); }
ZTResult CMonitoringIpcProxy::unregisterListener(const std::shared_ptr<IMonitoringListener>& l) { return call<2>(l); }
