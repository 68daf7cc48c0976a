// The entry-point and callback bindings compiled once (TVQ_IPC_BINDING_EXTERN).
#include "automation/ipc/EntryPointIpc.h"

template class CIpcListenerProxy<QBNAsyncCallbackIpc>;
template class CIpcListenerProxy<QBNApplicationEntryPointIpc>;
TVQ_IPC_BINDING_INSTANTIATE(QBNAsyncCallbackIpc);
TVQ_IPC_BINDING_INSTANTIATE(QBNApplicationEntryPointIpc);

ZTResult ipcSendMessage(const google::protobuf::MessageLite& message, IpcBstr& holder) {
  const size_t size = message.ByteSizeLong();
  if (size > INT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  pal::BSTR* out = holder.out();
  *out = pal::sysAllocStringByteLen(nullptr, static_cast<uint32_t>(size));
  if (!*out) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Partial: the receiver, not the sender, refuses a message without its required fields.
  if (!message.SerializePartialToArray(*out, static_cast<int>(size))) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ipcTakeMessage(pal::BSTR bytes, google::protobuf::MessageLite& message) {
  const uint32_t size = pal::sysStringByteLen(bytes);
  if (size > INT32_MAX || !message.ParseFromArray(bytes, static_cast<int>(size))) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult QBNAsyncCallbackIpcProxy::createInstance(std::shared_ptr<IQBNAsyncCallback>& out, pal::IUnknown* pointer) {
  return ipcCreateProxy<QBNAsyncCallbackIpcProxy>(out, pointer);
}
ZTResult QBNAsyncCallbackIpcProxy::sendResponse(const ZTResult& result, const std::string& response) {
  return call<0>(result, response);
}
ZTResult QBNAsyncCallbackIpcProxy::stopDelegator(int32_t value) { return call<1>(value); }

ZTResult QBNApplicationEntryPointIpcProxy::createInstance(std::shared_ptr<IQBNApplicationEntryPoint>& out,
                                                          pal::IUnknown* pointer) {
  return ipcCreateProxy<QBNApplicationEntryPointIpcProxy>(out, pointer);
}
ZTResult QBNApplicationEntryPointIpcProxy::implementInterface(const std::string& name) { return call<0>(name); }
ZTResult QBNApplicationEntryPointIpcProxy::getCommandType(const std::string& name, int32_t& type) {
  return call<1>(name, type);
}
ZTResult QBNApplicationEntryPointIpcProxy::sendCommand(const QBNObject& command, std::string& response) {
  return call<2>(command, response);
}
ZTResult QBNApplicationEntryPointIpcProxy::postCommand(const QBNObject& command,
                                                       const std::shared_ptr<IQBNAsyncCallback>& callback) {
  return call<3>(command, callback);
}
ZTResult QBNApplicationEntryPointIpcProxy::hasEvent(const std::string& name) { return call<4>(name); }
ZTResult QBNApplicationEntryPointIpcProxy::waitForEvent(const QBNObject& event, int32_t value) {
  return call<5>(event, value);
}
ZTResult QBNApplicationEntryPointIpcProxy::stopDelegator(int32_t value) { return call<6>(value); }
