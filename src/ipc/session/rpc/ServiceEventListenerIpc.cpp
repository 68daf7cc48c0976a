// The ServiceEventListener binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/ServiceEventListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ServiceEventListenerIpc);

ZTResult CServiceEventListenerIpcProxy::handleNameChange(int32_t neighborId, const ZTString& name) {
  return call<0>(neighborId, name);
}
