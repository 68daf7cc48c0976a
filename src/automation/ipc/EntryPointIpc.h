// The automation agent's two interfaces across processes: IQBNApplicationEntryPoint, served by
// every automation entry point to the agent, and IQBNAsyncCallback, the answer channel of an
// asynchronous command. Commands and events cross as QBNObject messages in their wire encoding
// inside byte-length BSTRs (odd lengths and zero bytes kept); names and responses as byte strings.
//
// Both are watched bindings: an adapter holds its implementation weakly (the entry point's owner
// decides its life) and answers 12501 once it is gone; a proxy shares its one remote adapter
// between its holders and makes no remote call when it goes. A callback object of the calling
// process crosses postCommand as a new adapter; one that already crossed comes back as its
// existing proxy, one of the serving process as itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/QBNAgent.pb.h"
#include "ipc/core/IpcBinding.h"

using QBNAgentLib::QBNAgent::QBNObject;

// The 64-bit id of an automation object: its object number in the high half, its process id in
// the low half (object -2 of process 420 is 0xFFFFFFFE000001A4).
constexpr uint64_t automationObjectId(int32_t objectId, int32_t processId) {
  return (uint64_t{static_cast<uint32_t>(objectId)} << 32) + static_cast<uint32_t>(processId);
}

class IQBNAsyncCallback : public IIdentifiedRemotable {
 public:
  // The outcome of the asynchronous command and its encoded response message.
  virtual ZTResult sendResponse(const ZTResult& result, const std::string& response) = 0;
  virtual ZTResult stopDelegator(int32_t value) = 0;
  // A proxy answers the remote object's id, fetched when it was bound.
  virtual uint64_t getId() { return automationObjectId(getObjectId(), getProcessId()); }
};

class IQBNApplicationEntryPoint : public IIdentifiedRemotable {
 public:
  // 1001 when the entry point declares the interface, else 1000.
  virtual ZTResult implementInterface(const std::string& name) = 0;
  // `type` 1 (synchronous) or 2 (asynchronous), as QBNCommand.ESyncType numbers them.
  virtual ZTResult getCommandType(const std::string& name, int32_t& type) = 0;
  virtual ZTResult sendCommand(const QBNObject& command, std::string& response) = 0;
  // The acceptance of the command; its outcome arrives later through the callback (may be empty).
  virtual ZTResult postCommand(const QBNObject& command, const std::shared_ptr<IQBNAsyncCallback>& callback) = 0;
  virtual ZTResult hasEvent(const std::string& name) = 0;
  // `value` reaches the event's handler unchanged.
  virtual ZTResult waitForEvent(const QBNObject& event, int32_t value) = 0;
  virtual ZTResult stopDelegator(int32_t value) = 0;
  virtual uint64_t getId() { return automationObjectId(getObjectId(), getProcessId()); }
};

// A message in: encoded without a test of its required fields into a byte-length BSTR of exactly
// its encoded size, so an incomplete message is sent and refused by the receiver (2017, nothing
// called). 2004 when the BSTR cannot be made, 2007 when the message no longer fits it.
ZTResult ipcSendMessage(const google::protobuf::MessageLite& message, IpcBstr& holder);
// Parses over the BSTR's byte length; 2017 for bytes that do not parse or lack a required field.
ZTResult ipcTakeMessage(pal::BSTR bytes, google::protobuf::MessageLite& message);

template <class M>
struct IpcMessageIn {
  static constexpr bool kOut = false;
  using Com = pal::BSTR;
  using Local = M;
  using Holder = IpcBstr;
  static ZTResult send(const M& v, Holder& h, IpcCallContext&) { return ipcSendMessage(v, h); }
  static Com pass(Holder& h) { return h.get(); }
  static ZTResult take(Com c, Local& l, IpcCallContext&) { return ipcTakeMessage(c, l); }
};
template <>
struct IpcArg<const QBNObject&> : IpcMessageIn<QBNObject> {};

struct QBNAsyncCallbackIpc {
  using Interface = IQBNAsyncCallback;
  static constexpr const char16_t* kName = u"IQBNAsyncCallback";
  static constexpr const char* kComName = "IQBNAsyncCallbackIpcAdapter";
  // {624AFBD2-7FE8-414B-3CC9-819A502852B7}
  static constexpr pal::GUID kComIid = {0x624AFBD2, 0x7FE8, 0x414B, {0x3C, 0xC9, 0x81, 0x9A, 0x50, 0x28, 0x52, 0xB7}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  // An entry point answers from whatever thread finished the command: each call fetches its own pointer.
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IQBNAsyncCallback::sendResponse>(u"sendResponse"),
                                               ipcOp<&IQBNAsyncCallback::stopDelegator>(u"stopDelegator"));
};
TVQ_IPC_BINDING_EXTERN(QBNAsyncCallbackIpc);

using IQBNAsyncCallbackIpcAdapter = IpcComInterface<QBNAsyncCallbackIpc>;
using QBNAsyncCallbackIpcAdapter = CIpcAdapter<QBNAsyncCallbackIpc>;

class QBNAsyncCallbackIpcProxy final : public CIpcListenerProxy<QBNAsyncCallbackIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IQBNAsyncCallback>& out, pal::IUnknown* pointer);
  ZTResult sendResponse(const ZTResult& result, const std::string& response) override;
  ZTResult stopDelegator(int32_t value) override;
};
extern template class CIpcListenerProxy<QBNAsyncCallbackIpc>;

template <>
struct IpcBindingOf<IQBNAsyncCallback> {
  using Desc = QBNAsyncCallbackIpc;
  using Proxy = QBNAsyncCallbackIpcProxy;
};

struct QBNApplicationEntryPointIpc {
  using Interface = IQBNApplicationEntryPoint;
  static constexpr const char16_t* kName = u"IQBNApplicationEntryPoint";
  static constexpr const char* kComName = "IQBNApplicationEntryPointIpcAdapter";
  // {3D6A48FA-0D23-EF33-F4CA-05E0E5A212C8}
  static constexpr pal::GUID kComIid = {0x3D6A48FA, 0x0D23, 0xEF33, {0xF4, 0xCA, 0x05, 0xE0, 0xE5, 0xA2, 0x12, 0xC8}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  // The agent calls from several threads at once: each call fetches its own pointer.
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&IQBNApplicationEntryPoint::implementInterface>(u"implementInterface"),
                      ipcOp<&IQBNApplicationEntryPoint::getCommandType>(u"getCommandType"),
                      ipcOp<&IQBNApplicationEntryPoint::sendCommand>(u"sendCommand"),
                      ipcOp<&IQBNApplicationEntryPoint::postCommand>(u"postCommand"),
                      ipcOp<&IQBNApplicationEntryPoint::hasEvent>(u"hasEvent"),
                      ipcOp<&IQBNApplicationEntryPoint::waitForEvent>(u"waitForEvent"),
                      ipcOp<&IQBNApplicationEntryPoint::stopDelegator>(u"stopDelegator"));
};
TVQ_IPC_BINDING_EXTERN(QBNApplicationEntryPointIpc);

using IQBNApplicationEntryPointIpcAdapter = IpcComInterface<QBNApplicationEntryPointIpc>;
using QBNApplicationEntryPointIpcAdapter = CIpcAdapter<QBNApplicationEntryPointIpc>;

class QBNApplicationEntryPointIpcProxy final : public CIpcListenerProxy<QBNApplicationEntryPointIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IQBNApplicationEntryPoint>& out, pal::IUnknown* pointer);
  ZTResult implementInterface(const std::string& name) override;
  ZTResult getCommandType(const std::string& name, int32_t& type) override;
  ZTResult sendCommand(const QBNObject& command, std::string& response) override;
  ZTResult postCommand(const QBNObject& command, const std::shared_ptr<IQBNAsyncCallback>& callback) override;
  ZTResult hasEvent(const std::string& name) override;
  ZTResult waitForEvent(const QBNObject& event, int32_t value) override;
  ZTResult stopDelegator(int32_t value) override;
};
extern template class CIpcListenerProxy<QBNApplicationEntryPointIpc>;

template <>
struct IpcBindingOf<IQBNApplicationEntryPoint> {
  using Desc = QBNApplicationEntryPointIpc;
  using Proxy = QBNApplicationEntryPointIpcProxy;
};

inline const bool gQBNAsyncCallbackIpcMarshaler = ipcMarshalerFlag<QBNAsyncCallbackIpc>();
inline const bool gQBNApplicationEntryPointIpcMarshaler = ipcMarshalerFlag<QBNApplicationEntryPointIpc>();
