// The group listener across processes: as the session listener (MSessionListenerIpc.h), with the
// one event setMembersEvent.
#pragma once

#include "ipc/session/mcast/MListenerIpc.h"

struct MGroupListenerIpc {
  using Interface = comm::mcapi::IMGroupListener;
  using Embedded = MListenerIpc;
  static constexpr const char16_t* kName = u"IMGroupListener";
  static constexpr const char* kComName = "IMGroupListenerIpcAdapter";
  // {3C7E0D30-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D30, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::setMembersEvent>(u"setMembersEvent"));
};
TVQ_IPC_BINDING_EXTERN(MGroupListenerIpc);

using IMGroupListenerIpcAdapter = IpcComInterface<MGroupListenerIpc>;
using CMGroupListenerIpcAdapter = CIpcAdapter<MGroupListenerIpc>;

class CMGroupListenerIpcProxy final : public CMListenerKindIpcProxy<MGroupListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMGroupListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMGroupListenerIpcProxy>(out, pointer);
  }
  ZTResult setMembersEvent(int32_t groupId, int32_t version) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMGroupListener> {
  using Desc = MGroupListenerIpc;
  using Proxy = CMGroupListenerIpcProxy;
};

inline const bool gMGroupListenerIpcMarshaler = ipcMarshalerFlag<MGroupListenerIpc>();
