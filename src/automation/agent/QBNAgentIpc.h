// The automation agent and its manager across processes. Both run outside this program; it holds
// their client sides (QBNAgentIpcProxy, QBNAgentManagerIpcProxy) and the serving side of an agent
// (QBNAgentIpcAdapter.h), which answers the proxy's signature challenge.
//
// Messages cross in their wire encoding inside byte-length BSTRs; replies come back as byte
// strings the caller parses. Every new agent proxy proves that its agent holds the private key
// before anyone gets it: it has 80 random bytes signed and checks the signature with the public
// key of its setting (QBNAgentKeys.h); a proxy that fails keeps no adapter and answers 12500.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "automation/QBNAgent.pb.h"
#include "automation/ipc/EntryPointIpc.h"
#include "ipc/core/IpcBinding.h"

using QBNAgentLib::QBNAgent::Addressee;
using QBNAgentLib::QBNAgent::QBNAsyncCookie;
using QBNAgentLib::QBNAgent::QBNCommand;
using QBNAgentLib::QBNAgent::QBNConfiguration;
using QBNAgentLib::QBNAgent::QBNEvents;

class IQBNAgent : public IIdentifiedRemotable {
 public:
  virtual ZTResult sendCommand(const Addressee& addressee, const QBNCommand& command, std::string& response) = 0;
  virtual ZTResult sendCommand(const QBNCommand& command, std::string& response) = 0;
  virtual ZTResult getPostResponse(const QBNAsyncCookie& cookie, std::string& response) = 0;
  virtual ZTResult clearAllConfigurations() = 0;
  virtual ZTResult saveConfigurations() = 0;
  virtual ZTResult getConfiguration(const Addressee& addressee, std::string& configuration) = 0;
  virtual ZTResult setConfiguration(const Addressee& addressee, const QBNConfiguration& configuration) = 0;
  virtual ZTResult waitForEvent(const Addressee& addressee, const QBNEvents& events, std::string& result) = 0;
  virtual ZTResult waitForEvent(const QBNEvents& events, std::string& result) = 0;
  // An empty entry point is passed on as such.
  virtual ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                                 const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) = 0;
  virtual ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) = 0;
  virtual ZTResult stopDelegator(int32_t value) = 0;
  // The signature of `data` with the agent's private key.
  virtual ZTResult rpcSign(const ZTMemBlockPtr& data, ZTMemBlockPtr& signature) = 0;
  // A proxy answers the remote object's id, fetched when it was bound.
  uint64_t getId() { return automationObjectId(getObjectId(), getProcessId()); }
};

class IQBNAgentManager : public IRemotable {
 public:
  // The agent for the client library of `version`; it may answer success with none.
  virtual ZTResult getQBNAgent(const ZTString& version, std::shared_ptr<IQBNAgent>& agent) = 0;
  virtual ZTResult setQBNAgent(const ZTString& version, const std::shared_ptr<IQBNAgent>& agent, const ZTString& text,
                               int32_t value) = 0;
  // A process factory under `key`, carried as it is: nothing on this side asks it for anything.
  // The serving side adds its own reference when it keeps the object.
  virtual ZTResult setProcessFactory(int32_t key, pal::IUnknown* factory) = 0;
  // The factory kept under `key`, with one reference for the caller (the caller's pointer is
  // overwritten, null when none is handed out).
  virtual ZTResult getProcessFactory(int32_t key, pal::IUnknown*& factory) = 0;
  virtual ZTResult stopDelegator(int32_t value) = 0;
};

// A component object passed through as it is. The object calls carry the reference itself (a
// reference that comes home is the local object again), so it needs no ids beside it.
template <>
struct IpcArg<pal::IUnknown*> {
  static constexpr bool kOut = false;
  using Com = pal::IUnknown*;
  using Local = pal::IUnknown*;
  using Holder = pal::IUnknown*;
  static ZTResult send(pal::IUnknown* v, Holder& h, IpcCallContext&) {
    h = v;
    return ZTError::eNoError;
  }
  static Com pass(Holder& h) { return h; }
  // The reference is the call's; the implementation adds its own to keep it.
  static ZTResult take(Com c, Local& l, IpcCallContext&) {
    l = c;
    return ZTError::eNoError;
  }
};

// The serving side's out reference until it is handed over; released when it is not.
class IpcUnknownOut {
 public:
  IpcUnknownOut() = default;
  ~IpcUnknownOut() { safeRelease(p_); }
  IpcUnknownOut(const IpcUnknownOut&) = delete;
  IpcUnknownOut& operator=(const IpcUnknownOut&) = delete;
  operator pal::IUnknown*&() { return p_; }
  pal::IUnknown* detach() { return std::exchange(p_, nullptr); }

 private:
  pal::IUnknown* p_ = nullptr;
};

template <>
struct IpcArg<pal::IUnknown*&> {
  static constexpr bool kOut = true;
  using Com = pal::IUnknown**;
  using Local = IpcUnknownOut;
  using Holder = IpcUnknownHolder;
  static Com pass(Holder& h) { return h.out(); }
  static ZTResult receive(Holder& h, pal::IUnknown*& v, IpcCallContext&) {
    v = h.detach();
    return ZTError::eNoError;
  }
  static ZTResult give(Local& l, Com c, IpcCallContext&) {
    *c = l.detach();
    return ZTError::eNoError;
  }
};

// The agent's messages cross as the entry points' do.
template <> struct IpcArg<const Addressee&> : IpcMessageIn<Addressee> {};
template <> struct IpcArg<const QBNCommand&> : IpcMessageIn<QBNCommand> {};
template <> struct IpcArg<const QBNAsyncCookie&> : IpcMessageIn<QBNAsyncCookie> {};
template <> struct IpcArg<const QBNConfiguration&> : IpcMessageIn<QBNConfiguration> {};
template <> struct IpcArg<const QBNEvents&> : IpcMessageIn<QBNEvents> {};

struct QBNAgentIpc {
  using Interface = IQBNAgent;
  using SendTo = ZTResult (IQBNAgent::*)(const Addressee&, const QBNCommand&, std::string&);
  using Send = ZTResult (IQBNAgent::*)(const QBNCommand&, std::string&);
  using WaitAt = ZTResult (IQBNAgent::*)(const Addressee&, const QBNEvents&, std::string&);
  using Wait = ZTResult (IQBNAgent::*)(const QBNEvents&, std::string&);
  static constexpr const char16_t* kName = u"IQBNAgent";
  static constexpr const char* kComName = "IQBNAgentIpcAdapter";
  // {0493A47F-55A7-A684-64DA-A17993BBCDFA}
  static constexpr pal::GUID kComIid = {0x0493A47F, 0x55A7, 0xA684, {0x64, 0xDA, 0xA1, 0x79, 0x93, 0xBB, 0xCD, 0xFA}};
  static constexpr bool kIdentified = true;
  // Any thread of the calling process may use the one proxy.
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<static_cast<SendTo>(&IQBNAgent::sendCommand)>(u"sendCommand"),
                      ipcOp<static_cast<Send>(&IQBNAgent::sendCommand)>(u"sendCommand"),
                      ipcOp<&IQBNAgent::getPostResponse>(u"getPostResponse"),
                      ipcOp<&IQBNAgent::clearAllConfigurations>(u"clearAllConfigurations"),
                      ipcOp<&IQBNAgent::saveConfigurations>(u"saveConfigurations"),
                      ipcOp<&IQBNAgent::getConfiguration>(u"getConfiguration"),
                      ipcOp<&IQBNAgent::setConfiguration>(u"setConfiguration"),
                      ipcOp<static_cast<WaitAt>(&IQBNAgent::waitForEvent)>(u"waitForEvent"),
                      ipcOp<static_cast<Wait>(&IQBNAgent::waitForEvent)>(u"waitForEvent"),
                      ipcOp<&IQBNAgent::registerApplicationEntryPoint>(u"registerApplicationEntryPoint"),
                      ipcOp<&IQBNAgent::unregisterApplicationEntryPoint>(u"unregisterApplicationEntryPoint"),
                      ipcOp<&IQBNAgent::stopDelegator>(u"stopDelegator"),
                      ipcOp<&IQBNAgent::rpcSign>(u"rpcSign"));
};
TVQ_IPC_BINDING_EXTERN(QBNAgentIpc);

using IQBNAgentIpcAdapter = IpcComInterface<QBNAgentIpc>;

class QBNAgentIpcProxy final : public CIpcProxy<QBNAgentIpc> {
 public:
  // A proxy bound to `pointer` that has passed the signature check; 12500 when the check fails.
  static ZTResult createInstance(std::shared_ptr<IQBNAgent>& out, pal::IUnknown* pointer);
  // Binding, then the signature check (every way of making an agent proxy comes here).
  ZTResult init(pal::IUnknown* pointer, bool enter);

  ZTResult sendCommand(const Addressee& addressee, const QBNCommand& command, std::string& response) override;
  ZTResult sendCommand(const QBNCommand& command, std::string& response) override;
  ZTResult getPostResponse(const QBNAsyncCookie& cookie, std::string& response) override;
  ZTResult clearAllConfigurations() override;
  ZTResult saveConfigurations() override;
  ZTResult getConfiguration(const Addressee& addressee, std::string& configuration) override;
  ZTResult setConfiguration(const Addressee& addressee, const QBNConfiguration& configuration) override;
  ZTResult waitForEvent(const Addressee& addressee, const QBNEvents& events, std::string& result) override;
  ZTResult waitForEvent(const QBNEvents& events, std::string& result) override;
  ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                         const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) override;
  ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) override;
  ZTResult stopDelegator(int32_t value) override;
  ZTResult rpcSign(const ZTMemBlockPtr& data, ZTMemBlockPtr& signature) override;
  // The effective uid of the agent's process as the object calls know it (not as the agent says).
  bool ownerUid(uint32_t& uid);

 private:
  ZTResult checkSignature();
};
extern template class CIpcProxy<QBNAgentIpc>;

template <>
struct IpcBindingOf<IQBNAgent> {
  using Desc = QBNAgentIpc;
  using Proxy = QBNAgentIpcProxy;
};

struct QBNAgentManagerIpc {
  using Interface = IQBNAgentManager;
  static constexpr const char16_t* kName = u"IQBNAgentManager";
  static constexpr const char* kComName = "IQBNAgentManagerIpcAdapter";
  // {9DACE779-F4DA-C657-E50D-DA77417388FE}
  static constexpr pal::GUID kComIid = {0x9DACE779, 0xF4DA, 0xC657, {0xE5, 0x0D, 0xDA, 0x77, 0x41, 0x73, 0x88, 0xFE}};
  static constexpr bool kIdentified = false;
  static constexpr bool kGlobalTable = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&IQBNAgentManager::getQBNAgent>(u"getQBNAgent"),
                                               ipcOp<&IQBNAgentManager::setQBNAgent>(u"setQBNAgent"),
                                               ipcOp<&IQBNAgentManager::setProcessFactory>(u"setProcessFactory"),
                                               ipcOp<&IQBNAgentManager::getProcessFactory>(u"getProcessFactory"),
                                               ipcOp<&IQBNAgentManager::stopDelegator>(u"stopDelegator"));
};
TVQ_IPC_BINDING_EXTERN(QBNAgentManagerIpc);

using IQBNAgentManagerIpcAdapter = IpcComInterface<QBNAgentManagerIpc>;

class QBNAgentManagerIpcProxy final : public CIpcProxy<QBNAgentManagerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IQBNAgentManager>& out, pal::IUnknown* pointer);
  ZTResult getQBNAgent(const ZTString& version, std::shared_ptr<IQBNAgent>& agent) override;
  ZTResult setQBNAgent(const ZTString& version, const std::shared_ptr<IQBNAgent>& agent, const ZTString& text,
                       int32_t value) override;
  ZTResult setProcessFactory(int32_t key, pal::IUnknown* factory) override;
  ZTResult getProcessFactory(int32_t key, pal::IUnknown*& factory) override;
  ZTResult stopDelegator(int32_t value) override;
};
extern template class CIpcProxy<QBNAgentManagerIpc>;

// A new reference to the adapter behind `pointer` (its clone), which the factories wrap.
ZTResult qbnCloneAgent(pal::IUnknown* pointer, pal::IUnknown** out);
ZTResult qbnCloneAgentManager(pal::IUnknown* pointer, pal::IUnknown** out);

inline const bool gQBNAgentIpcMarshaler = ipcMarshalerFlag<QBNAgentIpc>();
inline const bool gQBNAgentManagerIpcMarshaler = ipcMarshalerFlag<QBNAgentManagerIpc>();
