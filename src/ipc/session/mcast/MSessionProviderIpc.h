// The multicast session provider across processes: the comm process serves it as
// "MSessionProvider"; a plug-in process's createSession gets a session proxy (or the live object
// of that session it holds already). The participant record crosses in its own byte form, the comm
// parameters as container text. A refused creation leaves the caller's session pointer as it was.
#pragma once

#include "ipc/session/mcast/MSessionIpc.h"
#include "session/mcapi/IMSessionProvider.h"

struct MSessionProviderIpc {
  using Interface = comm::mcapi::IMSessionProvider;
  static constexpr const char16_t* kName = u"IMSessionProvider";
  static constexpr const char* kComName = "IMSessionProviderIpcAdapter";
  // {3C7E0DD0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0DD0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr pal::GUID kInterfaceId = comm::mcapi::kMSessionProviderInterfaceId;
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::createSession>(u"createSession"));
};
TVQ_IPC_BINDING_EXTERN(MSessionProviderIpc);

using IMSessionProviderIpcAdapter = IpcComInterface<MSessionProviderIpc>;
using CMSessionProviderIpcAdapter = CIpcAdapter<MSessionProviderIpc>;

class CMSessionProviderIpcProxy final : public CIpcProxy<MSessionProviderIpc> {
 public:
  ZTResult createSession(int64_t sessionId, const comm::mcapi::MParticipantInfo& participant,
                         const ZTContainer& commParams, std::shared_ptr<comm::mcapi::IMSession>& session) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMSessionProvider> {
  using Desc = MSessionProviderIpc;
  using Proxy = CMSessionProviderIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(MSessionProviderIpc, CMSessionProviderIpcProxy);
inline const bool gMSessionProviderIpcMarshaler = ipcMarshalerFlag<MSessionProviderIpc>();
inline const RpcFactoryRegistration gMSessionProviderIpcFactories =
    ipcRegisterFactories<MSessionProviderIpc, CMSessionProviderIpcProxy>(u"MSessionProvider");
