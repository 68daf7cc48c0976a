// The ConnSpecMonitorListener binding compiled once: its adapters, marshalling and proxy calls
// (TVQ_IPC_BINDING_EXTERN).
#include "ipc/core/ConnSpecMonitorListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ConnSpecMonitorListenerIpc);

ZTResult CConnSpecMonitorListenerIpcProxy::notify(const std::shared_ptr<ConnSpecRecord>& record) {
  return call<0>(record);
}
