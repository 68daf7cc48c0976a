// The MGroupListener binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MGroupListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MGroupListenerIpc);

ZTResult CMGroupListenerIpcProxy::setMembersEvent(int32_t groupId, int32_t version) {
  return call<0>(groupId, version);
}
