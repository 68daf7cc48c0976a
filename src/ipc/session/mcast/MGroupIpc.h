// A session's group across processes: the group lives in the comm process, plug-ins hold a
// CMGroupIpcProxy (which disposes its adapter when it goes). Members cross as a sorted id set (an
// empty one as a null BSTR); isMonotonic and isMember answer in their code (1001 or 1000), which
// is not an error. Listeners cross as identified objects, so that the same listener registered
// twice reaches the group as one object.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/mcast/MGroupListenerIpc.h"
#include "session/mcapi/IMGroup.h"

struct MGroupIpc {
  using Interface = comm::mcapi::IMGroup;
  static constexpr const char16_t* kName = u"IMGroup";
  static constexpr const char* kComName = "IMGroupIpcAdapter";
  // {3C7E0D40-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D40, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::registerListener>(u"registerListener"),
      ipcOp<&Interface::unregisterListener>(u"unregisterListener"), ipcOp<&Interface::getId>(u"getId"),
      ipcOp<&Interface::isMonotonic>(u"isMonotonic"), ipcOp<&Interface::setMembers>(u"setMembers"),
      ipcOp<&Interface::addMember>(u"addMember"), ipcOp<&Interface::getMembers>(u"getMembers"),
      ipcOp<&Interface::isMember>(u"isMember"));
};
TVQ_IPC_BINDING_EXTERN(MGroupIpc);

using IMGroupIpcAdapter = IpcComInterface<MGroupIpc>;
using CMGroupIpcAdapter = CIpcAdapter<MGroupIpc>;

class CMGroupIpcProxy final : public CIpcProxy<MGroupIpc> {
 public:
  using IdSet = comm::mcapi::IdSet;
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMGroup>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMGroupIpcProxy>(out, pointer);
  }

  ZTResult registerListener(const std::shared_ptr<comm::mcapi::IMGroupListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<comm::mcapi::IMGroupListener>& listener) override;
  ZTResult getId(int32_t& groupId) override;
  ZTResult isMonotonic() override;
  ZTResult setMembers(const IdSet& members, int32_t versionValue, int32_t& version) override;
  ZTResult addMember(int32_t participantId) override;
  ZTResult getMembers(IdSet& members, int32_t& version) override;
  ZTResult isMember(int32_t participantId) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMGroup> {
  using Desc = MGroupIpc;
  using Proxy = CMGroupIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

inline const bool gMGroupIpcMarshaler = ipcMarshalerFlag<MGroupIpc>();
