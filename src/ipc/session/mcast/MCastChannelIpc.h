// The multicast channel root and leaf across processes. The root's aggregate embeds the channel
// adapter, the leaf's the receivable adapter (which embeds the channel adapter); both proxies keep
// their pointers in the global interface table. The component-object order of the root's four
// sends (two-set send, two-set sendInsec, one-set send, one-set sendInsec) differs from the
// interface's; each method is bound to its own overload. isActivated and isSubscribed answer in
// their code.
#pragma once

#include "ipc/session/mcast/MChannelIpc.h"

namespace mcastipc {
using comm::mcapi::IdSet;
using comm::mcapi::IMCastChannelLeaf;
using comm::mcapi::IMCastChannelRoot;
using RootSetSend = ZTResult (IMCastChannelRoot::*)(const IdSet&, int32_t&);
using RootDiffSend = ZTResult (IMCastChannelRoot::*)(const IdSet&, const IdSet&, int32_t&);
}  // namespace mcastipc

struct MCastChannelRootIpc {
  using Interface = comm::mcapi::IMCastChannelRoot;
  using Embedded = MChannelIpc;
  static constexpr const char16_t* kName = u"IMCastChannelRoot";
  static constexpr const char* kComName = "IMCastChannelRootIpcAdapter";
  // {3C7E0D70-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D70, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::setPreserve>(u"setPreserve"), ipcOp<&Interface::getPreserve>(u"getPreserve"),
      ipcOp<&Interface::activate>(u"activate"), ipcOp<&Interface::deactivate>(u"deactivate"),
      ipcOp<&Interface::isActivated>(u"isActivated"), ipcOp<&Interface::setWeight>(u"setWeight"),
      ipcOp<&Interface::getWeight>(u"getWeight"),
      ipcOp<static_cast<mcastipc::RootDiffSend>(&Interface::send)>(u"send"),
      ipcOp<static_cast<mcastipc::RootDiffSend>(&Interface::sendInsec)>(u"sendInsec"),
      ipcOp<static_cast<mcastipc::RootSetSend>(&Interface::send)>(u"send"),
      ipcOp<static_cast<mcastipc::RootSetSend>(&Interface::sendInsec)>(u"sendInsec"));
};
TVQ_IPC_BINDING_EXTERN(MCastChannelRootIpc);

struct MCastChannelLeafIpc {
  using Interface = comm::mcapi::IMCastChannelLeaf;
  using Embedded = MChannelReceivableIpc;
  static constexpr const char16_t* kName = u"IMCastChannelLeaf";
  static constexpr const char* kComName = "IMCastChannelLeafIpcAdapter";
  // {3C7E0D80-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D80, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::subscribe>(u"subscribe"), ipcOp<&Interface::unsubscribe>(u"unsubscribe"),
      ipcOp<&Interface::isSubscribed>(u"isSubscribed"), ipcOp<&Interface::pull>(u"pull"),
      ipcOp<&Interface::releaseEpoch>(u"releaseEpoch"));
};
TVQ_IPC_BINDING_EXTERN(MCastChannelLeafIpc);

using IMCastChannelRootIpcAdapter = IpcComInterface<MCastChannelRootIpc>;
using CMCastChannelRootIpcAdapter = CIpcAdapter<MCastChannelRootIpc>;
using IMCastChannelLeafIpcAdapter = IpcComInterface<MCastChannelLeafIpc>;
using CMCastChannelLeafIpcAdapter = CIpcAdapter<MCastChannelLeafIpc>;

class CMCastChannelRootIpcProxy final : public CMChannelKindIpcProxy<MCastChannelRootIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMCastChannelRoot>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMCastChannelRootIpcProxy>(out, pointer);
  }
  ZTResult setPreserve(bool preserve) override;
  ZTResult getPreserve(bool& preserve) override;
  ZTResult activate() override;
  ZTResult deactivate() override;
  ZTResult isActivated() override;
  ZTResult setWeight(int32_t weight) override;
  ZTResult getWeight(int32_t& weight) override;
  ZTResult send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override;
  ZTResult sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) override;
  ZTResult send(const IdSet& newActiveSet, int32_t& epoch) override;
  ZTResult sendInsec(const IdSet& newActiveSet, int32_t& epoch) override;
};

class CMCastChannelLeafIpcProxy final : public CMChannelKindIpcProxy<MCastChannelLeafIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMCastChannelLeaf>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMCastChannelLeafIpcProxy>(out, pointer);
  }
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult pull(int32_t value) override;
  ZTResult releaseEpoch(int32_t epoch) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMCastChannelRoot> {
  using Desc = MCastChannelRootIpc;
  using Proxy = CMCastChannelRootIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};
template <>
struct IpcBindingOf<comm::mcapi::IMCastChannelLeaf> {
  using Desc = MCastChannelLeafIpc;
  using Proxy = CMCastChannelLeafIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

inline const bool gMCastChannelRootIpcMarshaler = ipcMarshalerFlag<MCastChannelRootIpc>();
inline const bool gMCastChannelLeafIpcMarshaler = ipcMarshalerFlag<MCastChannelLeafIpc>();
