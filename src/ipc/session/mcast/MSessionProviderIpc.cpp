// The MSessionProvider binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MSessionProviderIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MSessionProviderIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(MSessionProviderIpc, CMSessionProviderIpcProxy);

ZTResult CMSessionProviderIpcProxy::createSession(int64_t sessionId, const comm::mcapi::MParticipantInfo& participant,
                                                  const ZTContainer& commParams,
                                                  std::shared_ptr<comm::mcapi::IMSession>& session) {
  return call<0>(sessionId, participant, commParams, session);
}
