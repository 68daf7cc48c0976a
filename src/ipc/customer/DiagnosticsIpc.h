// Diagnostics across processes: session control sets the diagnostics plug-in up for a session and
// a participant, the customer UI answers the expert's requests and hears, through its registered
// listener, how the diagnostics go. The requesting side's interface is only served here: nothing
// in this system calls it from another process, so it has no proxy. Records cross as their
// containers' XML text.
#pragma once

#include <memory>

#include "ipc/core/IpcBinding.h"
#include "ipc/customer/CustomerDispatch.h"
#include "ipc/session/mcast/MSessionIpc.h"

class IDiagnosticsListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult diagnosticsStartedEvent() = 0;
  virtual ZTResult diagnosticsStoppedEvent() = 0;
  virtual ZTResult diagnosticsReceivedCommandsEvent(int32_t count) = 0;
  virtual ZTResult diagnosticsRequestedEvent(const ZTContainer& commands) = 0;
  virtual ZTResult diagnosticsShowEvent(const ZTContainer& rawData) = 0;
  virtual ZTResult diagnosticsPostedEvent(const ZTContainer& info) = 0;
  virtual ZTResult diagnosticsRemovedEvent(const ZTContainer& info) = 0;
  virtual ZTResult diagnosticsAvailableEvent(const ZTContainer& data) = 0;
  virtual ZTResult diagnosticsFailedEvent(int32_t error) = 0;
  virtual ZTResult diagnosticsTooBigEvent(const ZTContainer& info) = 0;
};

class IDiagnosticsControl : public IIdentifiedRemotable {
 public:
  virtual ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) = 0;
  // channelRole 1 sets up the server channel, any other value the client channel.
  virtual ZTResult connect(int32_t participantId, int64_t sessionId, int32_t channelRole) = 0;
  virtual ZTResult refreshCustomerId(int32_t participantId) = 0;
};

class IDiagnosticsServer : public IIdentifiedRemotable {
 public:
  virtual ZTResult processExpertRequest(int64_t requestTimeStamp, const ZTString& action) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& listener) = 0;
};

class IDiagnosticsClient : public IIdentifiedRemotable {
 public:
  virtual ZTResult collectDiagnostics(const ZTContainer& commands) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& listener) = 0;
};

struct DiagnosticsListenerIpc {
  using Interface = IDiagnosticsListener;
  static constexpr const char16_t* kName = u"IDiagnosticsListener";
  static constexpr const char* kComName = "IDiagnosticsListenerIpcAdapter";
  // {FEF335E7-6651-1BFB-C180-B93D22722EA3}
  static constexpr pal::GUID kComIid = {0xFEF335E7, 0x6651, 0x1BFB, {0xC1, 0x80, 0xB9, 0x3D, 0x22, 0x72, 0x2E, 0xA3}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  using L = IDiagnosticsListener;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&L::diagnosticsStartedEvent>(u"diagnosticsStartedEvent"),
      ipcOp<&L::diagnosticsStoppedEvent>(u"diagnosticsStoppedEvent"),
      ipcOp<&L::diagnosticsReceivedCommandsEvent>(u"diagnosticsReceivedCommandsEvent"),
      ipcOp<&L::diagnosticsRequestedEvent>(u"diagnosticsRequestedEvent"),
      ipcOp<&L::diagnosticsShowEvent>(u"diagnosticsShowEvent"),
      ipcOp<&L::diagnosticsPostedEvent>(u"diagnosticsPostedEvent"),
      ipcOp<&L::diagnosticsRemovedEvent>(u"diagnosticsRemovedEvent"),
      ipcOp<&L::diagnosticsAvailableEvent>(u"diagnosticsAvailableEvent"),
      ipcOp<&L::diagnosticsFailedEvent>(u"diagnosticsFailedEvent"),
      ipcOp<&L::diagnosticsTooBigEvent>(u"diagnosticsTooBigEvent"));
};
TVQ_IPC_BINDING_EXTERN(DiagnosticsListenerIpc);
extern template class CIpcListenerProxy<DiagnosticsListenerIpc>;

using IDiagnosticsListenerIpcAdapter = IpcComInterface<DiagnosticsListenerIpc>;
using CDiagnosticsListenerIpcAdapter = CIpcAdapter<DiagnosticsListenerIpc>;

class CDiagnosticsListenerIpcProxy final : public CCustomerListenerProxy<DiagnosticsListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IDiagnosticsListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CDiagnosticsListenerIpcProxy>(out, pointer);
  }
  ZTResult diagnosticsStartedEvent() override;
  ZTResult diagnosticsStoppedEvent() override;
  ZTResult diagnosticsReceivedCommandsEvent(int32_t count) override;
  ZTResult diagnosticsRequestedEvent(const ZTContainer& c) override;
  ZTResult diagnosticsShowEvent(const ZTContainer& c) override;
  ZTResult diagnosticsPostedEvent(const ZTContainer& c) override;
  ZTResult diagnosticsRemovedEvent(const ZTContainer& c) override;
  ZTResult diagnosticsAvailableEvent(const ZTContainer& c) override;
  ZTResult diagnosticsFailedEvent(int32_t error) override;
  ZTResult diagnosticsTooBigEvent(const ZTContainer& c) override;
};

template <>
struct IpcBindingOf<IDiagnosticsListener> {
  using Desc = DiagnosticsListenerIpc;
  using Proxy = CDiagnosticsListenerIpcProxy;
};

struct DiagnosticsControlIpc {
  using Interface = IDiagnosticsControl;
  static constexpr const char16_t* kName = u"IDiagnosticsControl";
  static constexpr const char* kComName = "IDiagnosticsControlIpcAdapter";
  // {39A93962-E253-5EB7-FA23-64D0742B23E7}
  static constexpr pal::GUID kComIid = {0x39A93962, 0xE253, 0x5EB7, {0xFA, 0x23, 0x64, 0xD0, 0x74, 0x2B, 0x23, 0xE7}};
  // {0AB80924-0988-8116-F84C-911C6DCAEE7D}
  static constexpr pal::GUID kInterfaceId = {0x0AB80924, 0x0988, 0x8116, {0xF8, 0x4C, 0x91, 0x1C, 0x6D, 0xCA, 0xEE, 0x7D}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IDiagnosticsControl::initialize>(u"initialize"),
                                               ipcOp<&IDiagnosticsControl::connect>(u"connect"),
                                               ipcOp<&IDiagnosticsControl::refreshCustomerId>(u"refreshCustomerId"));
};
TVQ_IPC_BINDING_EXTERN(DiagnosticsControlIpc);

using IDiagnosticsControlIpcAdapter = IpcComInterface<DiagnosticsControlIpc>;
using CDiagnosticsControlIpcAdapter = CIpcAdapter<DiagnosticsControlIpc>;

class CDiagnosticsControlIpcProxy final : public CIpcProxy<DiagnosticsControlIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IDiagnosticsControl>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CDiagnosticsControlIpcProxy>(out, pointer);
  }
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& s) override;
  ZTResult connect(int32_t participantId, int64_t sessionId, int32_t channelRole) override;
  ZTResult refreshCustomerId(int32_t participantId) override;
};

template <>
struct IpcBindingOf<IDiagnosticsControl> {
  using Desc = DiagnosticsControlIpc;
  using Proxy = CDiagnosticsControlIpcProxy;
};

struct DiagnosticsServerIpc {
  using Interface = IDiagnosticsServer;
  static constexpr const char16_t* kName = u"IDiagnosticsServer";
  static constexpr const char* kComName = "IDiagnosticsServerIpcAdapter";
  // {907D9039-68F5-17B5-D9C4-14D35573B046}
  static constexpr pal::GUID kComIid = {0x907D9039, 0x68F5, 0x17B5, {0xD9, 0xC4, 0x14, 0xD3, 0x55, 0x73, 0xB0, 0x46}};
  // {84234AA6-B149-4638-C24D-2A12D12B37D4}
  static constexpr pal::GUID kInterfaceId = {0x84234AA6, 0xB149, 0x4638, {0xC2, 0x4D, 0x2A, 0x12, 0xD1, 0x2B, 0x37, 0xD4}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IDiagnosticsServer::processExpertRequest>(u"processExpertRequest"),
                      ipcOp<&IDiagnosticsServer::registerListener>(u"registerListener", IpcKeep::eRetain),
                      ipcOp<&IDiagnosticsServer::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(DiagnosticsServerIpc);

using IDiagnosticsServerIpcAdapter = IpcComInterface<DiagnosticsServerIpc>;
using CDiagnosticsServerIpcAdapter = CIpcAdapter<DiagnosticsServerIpc>;

class CDiagnosticsServerIpcProxy final : public CIpcProxy<DiagnosticsServerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IDiagnosticsServer>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CDiagnosticsServerIpcProxy>(out, pointer);
  }
  ZTResult processExpertRequest(int64_t requestTimeStamp, const ZTString& action) override;
  ZTResult registerListener(const std::shared_ptr<IDiagnosticsListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) override;
};

template <>
struct IpcBindingOf<IDiagnosticsServer> {
  using Desc = DiagnosticsServerIpc;
  using Proxy = CDiagnosticsServerIpcProxy;
};

struct DiagnosticsClientIpc {
  using Interface = IDiagnosticsClient;
  static constexpr const char16_t* kName = u"IDiagnosticsClient";
  static constexpr const char* kComName = "IDiagnosticsClientIpcAdapter";
  // {DA5FE8FB-8D2A-391B-3B53-210F3A33F029}
  static constexpr pal::GUID kComIid = {0xDA5FE8FB, 0x8D2A, 0x391B, {0x3B, 0x53, 0x21, 0x0F, 0x3A, 0x33, 0xF0, 0x29}};
  // {8DDCD7CB-7D3B-79E5-48AF-80802E0C595B}
  static constexpr pal::GUID kInterfaceId = {0x8DDCD7CB, 0x7D3B, 0x79E5, {0x48, 0xAF, 0x80, 0x80, 0x2E, 0x0C, 0x59, 0x5B}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IDiagnosticsClient::collectDiagnostics>(u"collectDiagnostics"),
                      ipcOp<&IDiagnosticsClient::registerListener>(u"registerListener", IpcKeep::eRetain),
                      ipcOp<&IDiagnosticsClient::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(DiagnosticsClientIpc);

using IDiagnosticsClientIpcAdapter = IpcComInterface<DiagnosticsClientIpc>;
using CDiagnosticsClientIpcAdapter = CIpcAdapter<DiagnosticsClientIpc>;

// Served only: its registration has a server factory and no client factory.
RpcFactoryRegistration ipcRegisterDiagnosticsClientServer();

TVQ_IPC_FACTORIES_EXTERN(DiagnosticsControlIpc, CDiagnosticsControlIpcProxy);
TVQ_IPC_FACTORIES_EXTERN(DiagnosticsServerIpc, CDiagnosticsServerIpcProxy);
inline const bool gDiagnosticsListenerIpcMarshaler = ipcMarshalerFlag<DiagnosticsListenerIpc>();
inline const bool gDiagnosticsControlIpcMarshaler = ipcMarshalerFlag<DiagnosticsControlIpc>();
inline const bool gDiagnosticsServerIpcMarshaler = ipcMarshalerFlag<DiagnosticsServerIpc>();
inline const bool gDiagnosticsClientIpcMarshaler = ipcMarshalerFlag<DiagnosticsClientIpc>();
inline const RpcFactoryRegistration gDiagnosticsControlIpcFactories =
    ipcRegisterFactories<DiagnosticsControlIpc, CDiagnosticsControlIpcProxy>(u"DiagnosticsControl");
inline const RpcFactoryRegistration gDiagnosticsServerIpcFactories =
    ipcRegisterFactories<DiagnosticsServerIpc, CDiagnosticsServerIpcProxy>(u"DiagnosticsServer");
inline const RpcFactoryRegistration gDiagnosticsClientIpcFactories = ipcRegisterDiagnosticsClientServer();
