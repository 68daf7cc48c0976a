// The channel base interfaces across processes. Every channel kind's adapter is one aggregate:
// its own interface, then (receiving kinds) an embedded IMChannelReceivableIpcAdapter, then an
// embedded IMChannelIpcAdapter, all one object with one reference count. Every kind's proxy
// holds proxies of those base interfaces of the same remote object (links) and answers the seven
// channel operations through the IMChannel link. Of a kind proxy's teardown only the IMChannel
// link makes a remote call: it disposes that level of the aggregate; the other levels keep the
// channel until the aggregate's last reference goes.
//
// The base proxies keep their pointers in the global interface table (callable from any thread;
// bound on a single-threaded apartment thread, they move to the pool's apartment).
#pragma once

#include <memory>
#include <type_traits>

#include "ipc/core/IpcBinding.h"
#include "ipc/session/mcast/McastIpcValues.h"
#include "session/mcapi/IMChannel.h"

struct MChannelIpc {
  using Interface = comm::mcapi::IMChannel;
  static constexpr const char16_t* kName = u"IMChannel";
  static constexpr const char* kComName = "IMChannelIpcAdapter";
  // {3C7E0D50-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D50, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&Interface::getType>(u"getType"), ipcOp<&Interface::getUUID>(u"getUUID"),
      ipcOp<&Interface::getAuthor>(u"getAuthor"), ipcOp<&Interface::getChNum>(u"getChNum"),
      ipcOp<&Interface::getMode>(u"getMode"), ipcOp<&Interface::getActiveSet>(u"getActiveSet"),
      ipcOp<&Interface::getEpoch>(u"getEpoch"));
};
TVQ_IPC_BINDING_EXTERN(MChannelIpc);

struct MChannelReceivableIpc {
  using Interface = comm::mcapi::IMChannelReceivable;
  using Embedded = MChannelIpc;
  static constexpr const char16_t* kName = u"IMChannelReceivable";
  static constexpr const char* kComName = "IMChannelReceivableIpcAdapter";
  // {3C7E0D60-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D60, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple();
};
TVQ_IPC_BINDING_EXTERN(MChannelReceivableIpc);

using IMChannelIpcAdapter = IpcComInterface<MChannelIpc>;
using CMChannelIpcAdapter = CIpcAdapter<MChannelIpc>;
using IMChannelReceivableIpcAdapter = IpcComInterface<MChannelReceivableIpc>;
using CMChannelReceivableIpcAdapter = CIpcAdapter<MChannelReceivableIpc>;

class CMChannelIpcProxy final : public CIpcProxy<MChannelIpc> {
 public:
  using IdSet = comm::mcapi::IdSet;
  static ZTResult createInstance(std::shared_ptr<comm::mcapi::IMChannel>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CMChannelIpcProxy>(out, pointer);
  }
  ZTResult getType(int32_t& type) override;
  ZTResult getUUID(comm::types::ChannelUUId& id) override;
  ZTResult getAuthor(int32_t& author) override;
  ZTResult getChNum(int32_t& channelNumber) override;
  ZTResult getMode(int32_t& mode) override;
  ZTResult getActiveSet(IdSet& set) override;
  ZTResult getEpoch(int32_t& epoch) override;
};

// The base-interface proxies a kind proxy holds.
struct McastChannelLinks {
  std::shared_ptr<comm::mcapi::IMChannel> channel;
  std::shared_ptr<comm::mcapi::IMChannelReceivable> receivable;
};

// A channel kind's proxy: the seven channel operations go through the IMChannel link (2021
// without one, as for any channel object that is no proxy).
template <class Desc>
class CMChannelKindIpcProxy : public CIpcProxy<Desc> {
 public:
  using IdSet = comm::mcapi::IdSet;
  ZTResult getType(int32_t& type) override { return channel() ? channel()->getType(type) : unbound(); }
  ZTResult getUUID(comm::types::ChannelUUId& id) override { return channel() ? channel()->getUUID(id) : unbound(); }
  ZTResult getAuthor(int32_t& author) override { return channel() ? channel()->getAuthor(author) : unbound(); }
  ZTResult getChNum(int32_t& number) override { return channel() ? channel()->getChNum(number) : unbound(); }
  ZTResult getMode(int32_t& mode) override { return channel() ? channel()->getMode(mode) : unbound(); }
  ZTResult getActiveSet(IdSet& set) override { return channel() ? channel()->getActiveSet(set) : unbound(); }
  ZTResult getEpoch(int32_t& epoch) override { return channel() ? channel()->getEpoch(epoch) : unbound(); }

  // Binds the links to the same remote object, then this proxy (entered in the weak registry with
  // `enter`).
  ZTResult init(pal::IUnknown* pointer, bool enter = true);

 protected:
  // Revokes this proxy's own registration first; then the receivable link (no call), then the
  // channel link (its dispose).
  ~CMChannelKindIpcProxy() override {
    this->com_.release();
    links_.receivable.reset();
    links_.channel.reset();
  }
  const std::shared_ptr<comm::mcapi::IMChannel>& channel() const { return links_.channel; }
  static ZTResult unbound() { return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE); }

  McastChannelLinks links_;
};

// Only inside the proxies of the receiving kinds: its IMChannel link goes to the outer proxy.
class CMChannelReceivableIpcProxy final : public CMChannelKindIpcProxy<MChannelReceivableIpc> {
 public:
  ZTResult initLinked(pal::IUnknown* pointer, McastChannelLinks& outer) {
    if (!ipcMarshalerFlag<MChannelReceivableIpc>() || !pointer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    auto link = std::make_shared<CMChannelIpcProxy>();
    ZTResult r = link->init(pointer, false);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    outer.channel = std::move(link);
    r = CIpcProxy<MChannelReceivableIpc>::init(pointer, false);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
};

template <class Desc>
ZTResult CMChannelKindIpcProxy<Desc>::init(pal::IUnknown* pointer, bool enter) {
  if (!ipcMarshalerFlag<Desc>() || !pointer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r;
  if constexpr (std::is_same_v<typename Desc::Embedded, MChannelReceivableIpc>) {
    auto link = std::make_shared<CMChannelReceivableIpcProxy>();
    r = link->initLinked(pointer, links_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    links_.receivable = std::move(link);
  } else {
    auto link = std::make_shared<CMChannelIpcProxy>();
    r = link->init(pointer, false);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    links_.channel = std::move(link);
  }
  r = CIpcProxy<Desc>::init(pointer, enter);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

template <>
struct IpcBindingOf<comm::mcapi::IMChannel> {
  using Desc = MChannelIpc;
  using Proxy = CMChannelIpcProxy;
  static constexpr bool kKeepWhenNone = true;
};

inline const bool gMChannelIpcMarshaler = ipcMarshalerFlag<MChannelIpc>();
inline const bool gMChannelReceivableIpcMarshaler = ipcMarshalerFlag<MChannelReceivableIpc>();
