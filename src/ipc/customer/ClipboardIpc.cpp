// The clipboard bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/ClipboardIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ClipboardListenerIpc);
template class CIpcListenerProxy<ClipboardListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(ClipboardIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(ClipboardIpc, CClipboardIpcProxy);

ZTResult CClipboardListenerIpcProxy::newClipboardDataAvailableEvent(const ZTContainer& data) { return call<0>(data); }
ZTResult CClipboardIpcProxy::initialize(bool flag) { return call<0>(flag); }
ZTResult CClipboardIpcProxy::setClipboardData(const ZTContainer& data) { return call<1>(data); }
ZTResult CClipboardIpcProxy::clearClipboard() { return call<2>(); }
ZTResult CClipboardIpcProxy::registerListener(const std::shared_ptr<IClipboardListener>& l) { return call<3>(l); }
ZTResult CClipboardIpcProxy::unregisterListener(const std::shared_ptr<IClipboardListener>& l) { return call<4>(l); }
