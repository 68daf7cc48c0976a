// The agent and manager bindings compiled once (TVQ_IPC_BINDING_EXTERN), and the agent proxy's
// signature check.
#include "automation/agent/QBNAgentIpc.h"

#include "automation/agent/QBNAgentIpcAdapter.h"
#include "automation/agent/QBNAgentKeys.h"
#include "crypto/primitives/ZTRng.h"
#include "ipc/core/RpcAuthentication.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

template class CIpcProxy<QBNAgentIpc>;
template class CIpcProxy<QBNAgentManagerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(QBNAgentIpc);
TVQ_IPC_BINDING_INSTANTIATE(QBNAgentManagerIpc);

namespace {

template <class Desc>
ZTResult cloneThrough(pal::IUnknown* pointer, pal::IUnknown** out) {
  if (!out) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = nullptr;
  if (!pointer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  void* typed = nullptr;
  pal::HRESULT h = pointer->QueryInterface(IpcComInterface<Desc>::kIid, &typed);
  if (pal::hrFailed(h) || !typed) return ztResultAt(ztResultFromHRESULT(u"QueryInterface", h), ZT_HERE);
  C_ComPtr<IpcComInterface<Desc>> com;
  com.attach(static_cast<IpcComInterface<Desc>*>(typed));
  int32_t code = 0;
  IpcBstr message;
  IpcUnknownHolder fresh;
  h = (com.get()->*ipcSlotPointer<Desc, ipcOpCount<Desc> + eIpcClone>())(fresh.out(), &code, message.out());
  const ZTResult r = rpcCallResult(h, code, message.get(), u"clone");
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!fresh.get()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  *out = fresh.detach();
  return ZTError::eNoError;
}

}  // namespace

ZTResult qbnCloneAgent(pal::IUnknown* pointer, pal::IUnknown** out) { return cloneThrough<QBNAgentIpc>(pointer, out); }
ZTResult qbnCloneAgentManager(pal::IUnknown* pointer, pal::IUnknown** out) {
  return cloneThrough<QBNAgentManagerIpc>(pointer, out);
}

ZTResult QBNAgentIpcProxy::createInstance(std::shared_ptr<IQBNAgent>& out, pal::IUnknown* pointer) {
  return ipcCreateProxy<QBNAgentIpcProxy>(out, pointer);
}

ZTResult QBNAgentIpcProxy::init(pal::IUnknown* pointer, bool enter) {
  const ZTResult r = CIpcProxy<QBNAgentIpc>::init(pointer, enter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return checkSignature();
}

ZTResult QBNAgentIpcProxy::checkSignature() {
  auto challenge = std::make_shared<ZTMemBlock>();
  ZTMemBlockPtr signature;
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  if (!r.isError()) {
    ZTMemWriter writer(challenge);
    r = rng->getBytes(kQBNChallengeSize, writer);
  }
  if (!r.isError() && challenge->size() != kQBNChallengeSize) r = ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  if (!r.isError()) r = rpcSign(challenge, signature);
  std::shared_ptr<IKey> key;
  if (!r.isError()) r = qbnAgentPublicKey(key);
  if (!r.isError() && !signature) r = ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  if (!r.isError()) {
    ZTMemReader data(challenge.get());
    ZTMemReader signed_(signature.get());
    r = RpcAuthentication::verify(key, data, signed_);
  }
  if (!r.isError()) return ZTError::eNoError;
  ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  com_.release();  // the agent could not prove itself: nothing more reaches it through this proxy
  return ZTCCLError::eNullIpcAdapter;
}

ZTResult QBNAgentIpcProxy::sendCommand(const Addressee& addressee, const QBNCommand& command, std::string& response) {
  return call<0>(addressee, command, response);
}
ZTResult QBNAgentIpcProxy::sendCommand(const QBNCommand& command, std::string& response) {
  return call<1>(command, response);
}
ZTResult QBNAgentIpcProxy::getPostResponse(const QBNAsyncCookie& cookie, std::string& response) {
  return call<2>(cookie, response);
}
ZTResult QBNAgentIpcProxy::clearAllConfigurations() { return call<3>(); }
ZTResult QBNAgentIpcProxy::saveConfigurations() { return call<4>(); }
ZTResult QBNAgentIpcProxy::getConfiguration(const Addressee& addressee, std::string& configuration) {
  return call<5>(addressee, configuration);
}
ZTResult QBNAgentIpcProxy::setConfiguration(const Addressee& addressee, const QBNConfiguration& configuration) {
  return call<6>(addressee, configuration);
}
ZTResult QBNAgentIpcProxy::waitForEvent(const Addressee& addressee, const QBNEvents& events, std::string& result) {
  return call<7>(addressee, events, result);
}
ZTResult QBNAgentIpcProxy::waitForEvent(const QBNEvents& events, std::string& result) {
  return call<8>(events, result);
}
ZTResult QBNAgentIpcProxy::registerApplicationEntryPoint(const Addressee& addressee,
                                                         const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) {
  return call<9>(addressee, entryPoint);
}
ZTResult QBNAgentIpcProxy::unregisterApplicationEntryPoint(const Addressee& addressee) {
  return call<10>(addressee);
}
ZTResult QBNAgentIpcProxy::stopDelegator(int32_t value) { return call<11>(value); }
ZTResult QBNAgentIpcProxy::rpcSign(const ZTMemBlockPtr& data, ZTMemBlockPtr& signature) {
  return call<12>(data, signature);
}

bool QBNAgentIpcProxy::ownerUid(uint32_t& uid) {
  const auto com = com_.lease();
  return com && pal::objectOwnerUid(com.get(), uid);
}

ZTResult QBNAgentManagerIpcProxy::createInstance(std::shared_ptr<IQBNAgentManager>& out, pal::IUnknown* pointer) {
  return ipcCreateProxy<QBNAgentManagerIpcProxy>(out, pointer);
}
ZTResult QBNAgentManagerIpcProxy::getQBNAgent(const ZTString& version, std::shared_ptr<IQBNAgent>& agent) {
  return call<0>(version, agent);
}
ZTResult QBNAgentManagerIpcProxy::setQBNAgent(const ZTString& version, const std::shared_ptr<IQBNAgent>& agent,
                                              const ZTString& text, int32_t value) {
  // A local agent goes out served: the manager's clients check its signature.
  std::shared_ptr<IQBNAgent> sent = agent;
  if (agent && !agent->isProxy()) {
    const ZTResult served = QBNAgentIpcAdapter::serve(agent, sent);
    if (served.isError()) return ztResultAt(served, ZT_HERE);
  }
  return call<1>(version, sent, text, value);
}
ZTResult QBNAgentManagerIpcProxy::setProcessFactory(int32_t key, pal::IUnknown* factory) {
  return call<2>(key, factory);
}
ZTResult QBNAgentManagerIpcProxy::getProcessFactory(int32_t key, pal::IUnknown*& factory) {
  return call<3>(key, factory);
}
ZTResult QBNAgentManagerIpcProxy::stopDelegator(int32_t value) { return call<4>(value); }
