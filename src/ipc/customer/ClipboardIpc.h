// The clipboard plug-in across processes: session control hands it the clipboard text shared in
// the session and hears, through its registered listener, of new local clipboard data. The
// record crosses as its container's XML text and is read into a fresh record on arrival.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/customer/CustomerDispatch.h"

class IClipboardListener : public IIdentifiedRemotable {
 public:
  // The clipboard record: the shared text and its members, a container of their own.
  virtual ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) = 0;
};

class IClipboard : public IIdentifiedRemotable {
 public:
  virtual ZTResult initialize(bool flag) = 0;
  virtual ZTResult setClipboardData(const ZTContainer& data) = 0;
  virtual ZTResult clearClipboard() = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IClipboardListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IClipboardListener>& listener) = 0;
};

struct ClipboardListenerIpc {
  using Interface = IClipboardListener;
  static constexpr const char16_t* kName = u"IClipboardListener";
  static constexpr const char* kComName = "IClipboardListenerIpcAdapter";
  // {CEAD6091-3C8D-6DE2-76D4-1EC9258662D8}
  static constexpr pal::GUID kComIid = {0xCEAD6091, 0x3C8D, 0x6DE2, {0x76, 0xD4, 0x1E, 0xC9, 0x25, 0x86, 0x62, 0xD8}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IClipboardListener::newClipboardDataAvailableEvent>(u"newClipboardDataAvailableEvent"));
};
TVQ_IPC_BINDING_EXTERN(ClipboardListenerIpc);
extern template class CIpcListenerProxy<ClipboardListenerIpc>;

using IClipboardListenerIpcAdapter = IpcComInterface<ClipboardListenerIpc>;
using CClipboardListenerIpcAdapter = CIpcAdapter<ClipboardListenerIpc>;

class CClipboardListenerIpcProxy final : public CCustomerListenerProxy<ClipboardListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IClipboardListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CClipboardListenerIpcProxy>(out, pointer);
  }
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override;
};

template <>
struct IpcBindingOf<IClipboardListener> {
  using Desc = ClipboardListenerIpc;
  using Proxy = CClipboardListenerIpcProxy;
};

struct ClipboardIpc {
  using Interface = IClipboard;
  static constexpr const char16_t* kName = u"IClipboard";
  static constexpr const char* kComName = "IClipboardIpcAdapter";
  // {E728C532-B3DC-F907-611C-53AB271063B6}
  static constexpr pal::GUID kComIid = {0xE728C532, 0xB3DC, 0xF907, {0x61, 0x1C, 0x53, 0xAB, 0x27, 0x10, 0x63, 0xB6}};
  // {87206BDA-1246-7A8A-1C54-337CA15753FE}
  static constexpr pal::GUID kInterfaceId = {0x87206BDA, 0x1246, 0x7A8A, {0x1C, 0x54, 0x33, 0x7C, 0xA1, 0x57, 0x53, 0xFE}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IClipboard::initialize>(u"initialize"), ipcOp<&IClipboard::setClipboardData>(u"setClipboardData"),
      ipcOp<&IClipboard::clearClipboard>(u"clearClipboard"),
      ipcOp<&IClipboard::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&IClipboard::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(ClipboardIpc);

using IClipboardIpcAdapter = IpcComInterface<ClipboardIpc>;
using CClipboardIpcAdapter = CIpcAdapter<ClipboardIpc>;

class CClipboardIpcProxy final : public CIpcProxy<ClipboardIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IClipboard>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CClipboardIpcProxy>(out, pointer);
  }
  ZTResult initialize(bool flag) override;
  ZTResult setClipboardData(const ZTContainer& data) override;
  ZTResult clearClipboard() override;
  ZTResult registerListener(const std::shared_ptr<IClipboardListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IClipboardListener>& l) override;
};

template <>
struct IpcBindingOf<IClipboard> {
  using Desc = ClipboardIpc;
  using Proxy = CClipboardIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(ClipboardIpc, CClipboardIpcProxy);
inline const bool gClipboardListenerIpcMarshaler = ipcMarshalerFlag<ClipboardListenerIpc>();
inline const bool gClipboardIpcMarshaler = ipcMarshalerFlag<ClipboardIpc>();
inline const RpcFactoryRegistration gClipboardIpcFactories =
    ipcRegisterFactories<ClipboardIpc, CClipboardIpcProxy>(u"Clipboard");
