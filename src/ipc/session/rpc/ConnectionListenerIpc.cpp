// The ConnectionListener binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/ConnectionListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ConnectionListenerIpc);

ZTResult CConnectionListenerIpcProxy::handleConnectionStatus(int32_t neighborId, int32_t status,
                                                             const ZTResult& reason) {
  return call<0>(neighborId, status, reason);
}
