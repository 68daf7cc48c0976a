// File transfer across processes: session control hands the file-transfer plug-in the multicast
// session and its participants; the customer UI sends files, answers the plug-in's questions and
// hears, through its registered listener, how each transfer goes. A file list crosses as an array
// of texts (none when empty); each event's record as its container's XML text.
#pragma once

#include <list>
#include <memory>

#include "ipc/core/INetIpc.h"
#include "ipc/core/IpcBinding.h"
#include "ipc/customer/CustomerDispatch.h"
#include "ipc/session/mcast/MSessionIpc.h"

class IFileTransferListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult fileTransferSetDirectoryEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferAbortedEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferErrorEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferCanceledEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferDoneEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferStatusEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferPrepareEvent(const ZTContainer& info) = 0;
  virtual ZTResult fileTransferExistsEvent(const ZTContainer& info) = 0;
};

class IFileTransferControl : public IIdentifiedRemotable {
 public:
  virtual ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
  virtual ZTResult connectTo(int32_t participantId) = 0;
  virtual ZTResult participantLeft(int32_t participantId) = 0;
};

class IFileTransfer : public IIdentifiedRemotable {
 public:
  // sendCookie receives the cookie the plug-in gives the new batch.
  virtual ZTResult sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie) = 0;
  virtual ZTResult setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie) = 0;
  virtual ZTResult setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) = 0;
  virtual ZTResult abortTransfer(bool flag) = 0;
  virtual ZTResult cancelSend(int32_t participantId, int32_t sendCookie) = 0;
  virtual ZTResult cancelReceive(int32_t participantId, int32_t sendCookie) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IFileTransferListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IFileTransferListener>& listener) = 0;
};

struct FileTransferListenerIpc {
  using Interface = IFileTransferListener;
  static constexpr const char16_t* kName = u"IFileTransferListener";
  static constexpr const char* kComName = "IFileTransferListenerIpcAdapter";
  // {3E6D4B96-55FF-A07A-A411-28594B6B8926}
  static constexpr pal::GUID kComIid = {0x3E6D4B96, 0x55FF, 0xA07A, {0xA4, 0x11, 0x28, 0x59, 0x4B, 0x6B, 0x89, 0x26}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  using L = IFileTransferListener;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&L::fileTransferSetDirectoryEvent>(u"fileTransferSetDirectoryEvent"),
      ipcOp<&L::fileTransferAbortedEvent>(u"fileTransferAbortedEvent"),
      ipcOp<&L::fileTransferErrorEvent>(u"fileTransferErrorEvent"),
      ipcOp<&L::fileTransferCanceledEvent>(u"fileTransferCanceledEvent"),
      ipcOp<&L::fileTransferDoneEvent>(u"fileTransferDoneEvent"),
      ipcOp<&L::fileTransferStatusEvent>(u"fileTransferStatusEvent"),
      ipcOp<&L::fileTransferPrepareEvent>(u"fileTransferPrepareEvent"),
      ipcOp<&L::fileTransferExistsEvent>(u"fileTransferExistsEvent"));
};
TVQ_IPC_BINDING_EXTERN(FileTransferListenerIpc);
extern template class CIpcListenerProxy<FileTransferListenerIpc>;

using IFileTransferListenerIpcAdapter = IpcComInterface<FileTransferListenerIpc>;
using CFileTransferListenerIpcAdapter = CIpcAdapter<FileTransferListenerIpc>;

class CFileTransferListenerIpcProxy final : public CCustomerListenerProxy<FileTransferListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IFileTransferListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CFileTransferListenerIpcProxy>(out, pointer);
  }
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override;
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override;
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override;
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override;
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override;
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override;
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override;
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override;
};

template <>
struct IpcBindingOf<IFileTransferListener> {
  using Desc = FileTransferListenerIpc;
  using Proxy = CFileTransferListenerIpcProxy;
};

struct FileTransferControlIpc {
  using Interface = IFileTransferControl;
  static constexpr const char16_t* kName = u"IFileTransferControl";
  static constexpr const char* kComName = "IFileTransferControlIpcAdapter";
  // {59268822-B3EA-EEB4-64CE-5AB86DDE306C}
  static constexpr pal::GUID kComIid = {0x59268822, 0xB3EA, 0xEEB4, {0x64, 0xCE, 0x5A, 0xB8, 0x6D, 0xDE, 0x30, 0x6C}};
  // {E96CBF34-96D6-52B6-CFCC-40DF835E87AA}
  static constexpr pal::GUID kInterfaceId = {0xE96CBF34, 0x96D6, 0x52B6, {0xCF, 0xCC, 0x40, 0xDF, 0x83, 0x5E, 0x87, 0xAA}};
  static constexpr bool kIdentified = true;
  // Called from any thread of the UI and session control: each call fetches its own pointer.
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IFileTransferControl::initialize>(u"initialize"),
                                               ipcOp<&IFileTransferControl::connectTo>(u"connectTo"),
                                               ipcOp<&IFileTransferControl::participantLeft>(u"participantLeft"));
};
TVQ_IPC_BINDING_EXTERN(FileTransferControlIpc);

using IFileTransferControlIpcAdapter = IpcComInterface<FileTransferControlIpc>;
using CFileTransferControlIpcAdapter = CIpcAdapter<FileTransferControlIpc>;

class CFileTransferControlIpcProxy final : public CIpcProxy<FileTransferControlIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IFileTransferControl>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CFileTransferControlIpcProxy>(out, pointer);
  }
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& s) override;
  ZTResult connectTo(int32_t participantId) override;
  ZTResult participantLeft(int32_t participantId) override;
};

template <>
struct IpcBindingOf<IFileTransferControl> {
  using Desc = FileTransferControlIpc;
  using Proxy = CFileTransferControlIpcProxy;
};

struct FileTransferIpc {
  using Interface = IFileTransfer;
  static constexpr const char16_t* kName = u"IFileTransfer";
  static constexpr const char* kComName = "IFileTransferIpcAdapter";
  // {4A4FF9B6-051E-64A3-B5B7-E4C78B3E0365}
  static constexpr pal::GUID kComIid = {0x4A4FF9B6, 0x051E, 0x64A3, {0xB5, 0xB7, 0xE4, 0xC7, 0x8B, 0x3E, 0x03, 0x65}};
  // {C3A62BE2-25BC-5EAD-9E22-08C19205990A}
  static constexpr pal::GUID kInterfaceId = {0xC3A62BE2, 0x25BC, 0x5EAD, {0x9E, 0x22, 0x08, 0xC1, 0x92, 0x05, 0x99, 0x0A}};
  static constexpr bool kIdentified = true;
  // Called from any thread of the UI and session control: each call fetches its own pointer.
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&IFileTransfer::sendFiles>(u"sendFiles"), ipcOp<&IFileTransfer::setTargetDirectory>(u"setTargetDirectory"),
      ipcOp<&IFileTransfer::setOverWrite>(u"setOverWrite"), ipcOp<&IFileTransfer::abortTransfer>(u"abortTransfer"),
      ipcOp<&IFileTransfer::cancelSend>(u"cancelSend"), ipcOp<&IFileTransfer::cancelReceive>(u"cancelReceive"),
      ipcOp<&IFileTransfer::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&IFileTransfer::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(FileTransferIpc);

using IFileTransferIpcAdapter = IpcComInterface<FileTransferIpc>;
using CFileTransferIpcAdapter = CIpcAdapter<FileTransferIpc>;

class CFileTransferIpcProxy final : public CIpcProxy<FileTransferIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IFileTransfer>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CFileTransferIpcProxy>(out, pointer);
  }
  ZTResult sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie) override;
  ZTResult setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie) override;
  ZTResult setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) override;
  ZTResult abortTransfer(bool flag) override;
  ZTResult cancelSend(int32_t participantId, int32_t sendCookie) override;
  ZTResult cancelReceive(int32_t participantId, int32_t sendCookie) override;
  ZTResult registerListener(const std::shared_ptr<IFileTransferListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IFileTransferListener>& l) override;
};

template <>
struct IpcBindingOf<IFileTransfer> {
  using Desc = FileTransferIpc;
  using Proxy = CFileTransferIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(FileTransferControlIpc, CFileTransferControlIpcProxy);
TVQ_IPC_FACTORIES_EXTERN(FileTransferIpc, CFileTransferIpcProxy);
inline const bool gFileTransferListenerIpcMarshaler = ipcMarshalerFlag<FileTransferListenerIpc>();
inline const bool gFileTransferControlIpcMarshaler = ipcMarshalerFlag<FileTransferControlIpc>();
inline const bool gFileTransferIpcMarshaler = ipcMarshalerFlag<FileTransferIpc>();
inline const RpcFactoryRegistration gFileTransferControlIpcFactories =
    ipcRegisterFactories<FileTransferControlIpc, CFileTransferControlIpcProxy>(u"FileTransferControl");
inline const RpcFactoryRegistration gFileTransferIpcFactories =
    ipcRegisterFactories<FileTransferIpc, CFileTransferIpcProxy>(u"FileTransfer");
