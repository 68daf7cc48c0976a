// The connection-spec listener across processes: a watcher in another process is told of each
// ConnSpec through notify. A listener binding: the adapter only watches the
// listener (its owner keeps it alive) and answers 12501 once it is gone; the record crosses in its
// own byte form inside a byte-length BSTR. The proxy shares the one remote adapter between its
// holders and makes no remote call when it goes.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "net/monitor/ConnSpecRecord.h"

using comm::dodiv::ConnSpecRecord;

class IConnSpecMonitorListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult notify(const std::shared_ptr<ConnSpecRecord>& record) = 0;
};

// The record: serialised by the sender (no call is made when that fails), read into a new record
// by the receiver (the listener is not called when that fails).
template <>
struct IpcArg<const std::shared_ptr<ConnSpecRecord>&> {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = std::shared_ptr<ConnSpecRecord>;
  using Holder = IpcBstr;
  static ZTResult send(const std::shared_ptr<ConnSpecRecord>& record, Holder& h, IpcCallContext&) {
    if (!record) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    ZTResult r = record->serialize(writer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    r = RpcComTranslators::toBstrBuffer(block->data(), writer.position(), h.out());
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTResult r = RpcComTranslators::fromBstrBuffer(c, *block);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    ZTMemReader reader(block.get());
    auto record = std::make_shared<ConnSpecRecord>();
    r = record->deserialize(reader);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    l = std::move(record);
    return ZTError::eNoError;
  }
};

struct ConnSpecMonitorListenerIpc {
  using Interface = IConnSpecMonitorListener;
  static constexpr const char16_t* kName = u"IConnSpecMonitorListener";
  static constexpr const char* kComName = "IConnSpecMonitorListenerIpcAdapter";
  // {3C7E0B50-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B50, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IConnSpecMonitorListener::notify>(u"notify"));
};
TVQ_IPC_BINDING_EXTERN(ConnSpecMonitorListenerIpc);

using IConnSpecMonitorListenerIpcAdapter = IpcComInterface<ConnSpecMonitorListenerIpc>;
using CConnSpecMonitorListenerIpcAdapter = CIpcAdapter<ConnSpecMonitorListenerIpc>;

class CConnSpecMonitorListenerIpcProxy final : public CIpcProxy<ConnSpecMonitorListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IConnSpecMonitorListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CConnSpecMonitorListenerIpcProxy>(out, pointer);
  }
  // The remote adapter goes with its last reference; its listener is its owner's.
  ~CConnSpecMonitorListenerIpcProxy() override { com_.release(); }

  ZTResult notify(const std::shared_ptr<ConnSpecRecord>& record) override;
  // The held pointer with one more reference: every holder shares the one remote adapter.
  pal::IUnknown* cloneIpcPointer() override {
    const auto com = com_.lease();
    if (!com) return nullptr;
    com.get()->AddRef();
    return com.get();
  }
};

template <>
struct IpcBindingOf<IConnSpecMonitorListener> {
  using Desc = ConnSpecMonitorListenerIpc;
  using Proxy = CConnSpecMonitorListenerIpcProxy;
};

inline const bool gConnSpecMonitorListenerIpcMarshaler = ipcMarshalerFlag<ConnSpecMonitorListenerIpc>();
