// The fan-in channel root and leaf and the shared channel leaf across processes. The leaves send
// packets (a packet crosses as its bytes; no packet as a null BSTR), the shared leaf on the slot
// it is given, which the session checks. The fan-in leaf's aggregate embeds the channel adapter,
// the fan-in root's and the shared leaf's the receivable adapter. These proxies hold their own
// pointer directly; their links use the global interface table (MChannelIpc.h).
#pragma once

#include "ipc/session/mcast/MChannelIpc.h"

struct MFanInChannelRootIpc {
  using Interface = comm::mcapi::IMFanInChannelRoot;
  using Embedded = MChannelReceivableIpc;
  static constexpr const char16_t* kName = u"IMFanInChannelRoot";
  static constexpr const char* kComName = "IMFanInChannelRootIpcAdapter";
  // {3C7E0D90-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D90, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::activate>(u"activate"), ipcOp<&Interface::deactivate>(u"deactivate"),
      ipcOp<&Interface::isActivated>(u"isActivated"), ipcOp<&Interface::setWeight>(u"setWeight"),
      ipcOp<&Interface::getWeight>(u"getWeight"));
};
TVQ_IPC_BINDING_EXTERN(MFanInChannelRootIpc);

struct MFanInChannelLeafIpc {
  using Interface = comm::mcapi::IMFanInChannelLeaf;
  using Embedded = MChannelIpc;
  static constexpr const char16_t* kName = u"IMFanInChannelLeaf";
  static constexpr const char* kComName = "IMFanInChannelLeafIpcAdapter";
  // {3C7E0DA0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0DA0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::subscribe>(u"subscribe"), ipcOp<&Interface::unsubscribe>(u"unsubscribe"),
      ipcOp<&Interface::isSubscribed>(u"isSubscribed"), ipcOp<&Interface::send>(u"send"),
      ipcOp<&Interface::sendInsec>(u"sendInsec"));
};
TVQ_IPC_BINDING_EXTERN(MFanInChannelLeafIpc);

struct MSharedChannelLeafIpc {
  using Interface = comm::mcapi::IMSharedChannelLeaf;
  using Embedded = MChannelReceivableIpc;
  static constexpr const char16_t* kName = u"IMSharedChannelLeaf";
  static constexpr const char* kComName = "IMSharedChannelLeafIpcAdapter";
  // {3C7E0DB0-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0DB0, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::subscribe>(u"subscribe"), ipcOp<&Interface::unsubscribe>(u"unsubscribe"),
      ipcOp<&Interface::isSubscribed>(u"isSubscribed"), ipcOp<&Interface::send>(u"send"),
      ipcOp<&Interface::sendInsec>(u"sendInsec"));
};
TVQ_IPC_BINDING_EXTERN(MSharedChannelLeafIpc);

using IMFanInChannelRootIpcAdapter = IpcComInterface<MFanInChannelRootIpc>;
using CMFanInChannelRootIpcAdapter = CIpcAdapter<MFanInChannelRootIpc>;
using IMFanInChannelLeafIpcAdapter = IpcComInterface<MFanInChannelLeafIpc>;
using CMFanInChannelLeafIpcAdapter = CIpcAdapter<MFanInChannelLeafIpc>;
using IMSharedChannelLeafIpcAdapter = IpcComInterface<MSharedChannelLeafIpc>;
using CMSharedChannelLeafIpcAdapter = CIpcAdapter<MSharedChannelLeafIpc>;

class CMFanInChannelRootIpcProxy final : public CMChannelKindIpcProxy<MFanInChannelRootIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMFanInChannelRoot>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMFanInChannelRootIpcProxy>(out, pointer);
  }
  ZTResult activate() override;
  ZTResult deactivate() override;
  ZTResult isActivated() override;
  ZTResult setWeight(int32_t weight) override;
  ZTResult getWeight(int32_t& weight) override;
};

class CMFanInChannelLeafIpcProxy final : public CMChannelKindIpcProxy<MFanInChannelLeafIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMFanInChannelLeaf>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMFanInChannelLeafIpcProxy>(out, pointer);
  }
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override;
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override;
};

class CMSharedChannelLeafIpcProxy final : public CMChannelKindIpcProxy<MSharedChannelLeafIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMSharedChannelLeaf>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMSharedChannelLeafIpcProxy>(out, pointer);
  }
  ZTResult subscribe() override;
  ZTResult unsubscribe() override;
  ZTResult isSubscribed() override;
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override;
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override;
};

template <>
struct IpcBindingOf<comm::mcapi::IMFanInChannelRoot> {
  using Desc = MFanInChannelRootIpc;
  using Proxy = CMFanInChannelRootIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};
template <>
struct IpcBindingOf<comm::mcapi::IMFanInChannelLeaf> {
  using Desc = MFanInChannelLeafIpc;
  using Proxy = CMFanInChannelLeafIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};
template <>
struct IpcBindingOf<comm::mcapi::IMSharedChannelLeaf> {
  using Desc = MSharedChannelLeafIpc;
  using Proxy = CMSharedChannelLeafIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

inline const bool gMFanInChannelRootIpcMarshaler = ipcMarshalerFlag<MFanInChannelRootIpc>();
inline const bool gMFanInChannelLeafIpcMarshaler = ipcMarshalerFlag<MFanInChannelLeafIpc>();
inline const bool gMSharedChannelLeafIpcMarshaler = ipcMarshalerFlag<MSharedChannelLeafIpc>();
