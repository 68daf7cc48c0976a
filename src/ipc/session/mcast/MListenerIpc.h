// The bare listener across processes. Every listener adapter (session and group listeners)
// embeds one IMListenerIpcAdapter for the same object, and every listener proxy holds a link
// proxy to it. A listener proxy goes without disposing its own adapter: its link disposes the
// embedded listener adapter instead, so a proxy's teardown sends exactly one dispose.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/session/mcast/McastIpcValues.h"
#include "session/mcapi/IMSessionListener.h"

struct MListenerIpc {
  using Interface = comm::mcapi::IMListener;
  static constexpr const char16_t* kName = u"IMListener";
  static constexpr const char* kComName = "IMListenerIpcAdapter";
  // {3C7E0D10-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0D10, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  // Its component-object interface has the tail alone: isAlive, clone, dispose.
  static constexpr bool kIdentified = false;
  static constexpr auto kOps = std::make_tuple();
};
TVQ_IPC_BINDING_EXTERN(MListenerIpc);

using IMListenerIpcAdapter = IpcComInterface<MListenerIpc>;
using CMListenerIpcAdapter = CIpcAdapter<MListenerIpc>;

// The link: the listener's ids belong to the proxy that holds it.
class CMListenerIpcProxy final : public CIpcProxy<MListenerIpc> {
 public:
  int32_t getObjectId() override { return 0; }
  int32_t getProcessId() override { return 0; }
  pal::IUnknown* cloneIpcPointer() override { return nullptr; }
};

// A listener proxy of description Desc (whose adapter embeds the listener adapter).
template <class Desc>
class CMListenerKindIpcProxy : public CIpcProxy<Desc> {
 public:
  // Binds the link to the embedded listener adapter of the same remote object first.
  ZTResult init(pal::IUnknown* pointer, bool enter = true) {
    if (!ipcMarshalerFlag<Desc>() || !pointer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    auto link = std::make_shared<CMListenerIpcProxy>();
    ZTResult r = link->init(pointer, false);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    link_ = std::move(link);
    r = CIpcProxy<Desc>::init(pointer, enter);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  ~CMListenerKindIpcProxy() override {
    this->com_.release();
    link_.reset();  // the one dispose, through the listener interface
  }

 private:
  std::shared_ptr<CMListenerIpcProxy> link_;
};

inline const bool gMListenerIpcMarshaler = ipcMarshalerFlag<MListenerIpc>();
