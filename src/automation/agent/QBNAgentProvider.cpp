#include "automation/agent/QBNAgentProvider.h"

#include <cstdio>
#include <string>
#include <utility>

#include "pal/base/PalLastError.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/wait/PalNamedObjects.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

std::string utf8(const ZTString& text) {
  const ZTUTF8String narrow(text);
  return std::string(narrow.data() ? narrow.data() : "");
}

ZTResult probe(const ZTString& name) {
  const pal::Handle handle = pal::openNamedMutex(utf8(name));
  if (handle) {
    pal::closeHandle(handle);
    return ZTStatus::eYes;
  }
  // A name that exists but may not be opened is somebody's too.
  return pal::lastError() == pal::win32::ERROR_FILE_NOT_FOUND_ ? ZTResult(ZTStatus::eNo) : ZTResult(ZTStatus::eYes);
}

// The class object of `classId` as interface Com, with its fresh reference wrapped by Proxy.
template <class Com, class Proxy, class Out>
ZTResult proxyFromClassObject(const pal::GUID& classId, ZTResult (*clone)(pal::IUnknown*, pal::IUnknown**),
                              std::shared_ptr<Out>& out) {
  out.reset();
  void* pointer = nullptr;
  const pal::HRESULT h = pal::coGetClassObject(classId, Com::kIid, &pointer);
  if (pal::hrFailed(h) || !pointer) return ztResultAt(ztResultFromHRESULT(u"CoGetClassObject", h), ZT_HERE);
  IpcUnknownHolder classObject;
  *classObject.out() = static_cast<pal::IUnknown*>(pointer);
  IpcUnknownHolder fresh;
  ZTResult r = clone(classObject.get(), fresh.out());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = Proxy::createInstance(out, fresh.get());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult viaManager(std::shared_ptr<IQBNAgent>& agent) {
  if (QBNAgentApplication::isAgentManagerRunning().getCode() != ZTStatus::eYes) {
    return ztErrorAt(ZTError::eNotReady, u"The automation agent manager does not run", ZT_HERE);
  }
  std::shared_ptr<IQBNAgentManager> manager;
  ZTResult r = QBNAgentManagerIpcFactory::instance()->createProxy(manager);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager->getQBNAgent(kQBNClientVersion, agent);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Callers would take success for an agent.
  if (!agent) return ztErrorAt(ZTError::eNotFound, u"The agent manager handed out no agent", ZT_HERE);
  return r;
}

// What the entry-point registry asks of an agent.
class AgentRegistry final : public IQBNEntryPointRegistry {
 public:
  explicit AgentRegistry(std::shared_ptr<IQBNAgent> agent) : agent_(std::move(agent)) {}
  ZTResult registerApplicationEntryPoint(const Addressee& addressee,
                                         const std::shared_ptr<IQBNApplicationEntryPoint>& entryPoint) override {
    return agent_->registerApplicationEntryPoint(addressee, entryPoint);
  }
  ZTResult unregisterApplicationEntryPoint(const Addressee& addressee) override {
    return agent_->unregisterApplicationEntryPoint(addressee);
  }

 private:
  std::shared_ptr<IQBNAgent> agent_;
};

}  // namespace

void QBNIdentificationMutex::reset(pal::Handle handle) {
  if (handle_) pal::closeHandle(handle_);
  handle_ = handle;
}

ZTString QBNAgentApplication::agentMutexName(int32_t major, int32_t minor, int32_t build) {
  char name[128];
  std::snprintf(name, sizeof name, "Global\\OrvaneOnline_QBNAgent_BUILD_%d_%d_%03d_IdentificationMutex",
                static_cast<int>(major), static_cast<int>(minor), static_cast<int>(build));
  return ZTString(ZTUTF8String(name));
}

ZTString QBNAgentApplication::agentManagerMutexName() {
  return ZTString(u"Global\\OrvaneOnline_QBNAgentManager_IdentificationMutex");
}

ZTResult QBNAgentApplication::isAgentRunning(int32_t major, int32_t minor, int32_t build) {
  return probe(agentMutexName(major, minor, build));
}

ZTResult QBNAgentApplication::isAgentManagerRunning() { return probe(agentManagerMutexName()); }

ZTResult QBNAgentApplication::createIdentificationMutex(QBNIdentificationMutex& handle, const ZTString& name,
                                                        bool initialOwner) {
  handle.reset(pal::makeNamedMutex(utf8(name), initialOwner));
  const int32_t error = static_cast<int32_t>(pal::lastError());
  const ZTResult r = ztResultFromWin32(u"CreateMutex", error);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

QBNClassObjectRegistration::~QBNClassObjectRegistration() { revokeClassObject(); }

ZTResult QBNClassObjectRegistration::registerClassObject(pal::IUnknown* classObject) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ != 0 || !classObject) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  uint32_t handle = 0;
  const pal::HRESULT h = pal::coRegisterClassObject(classId_, classObject, &handle);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"CoRegisterClassObject", h), ZT_HERE);
  handle_ = handle;
  return ZTError::eNoError;
}

ZTResult QBNClassObjectRegistration::revokeClassObject() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ == 0) return ZTError::eNotInitialized;
  const pal::HRESULT h = pal::coRevokeClassObject(std::exchange(handle_, 0));
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"CoRevokeClassObject", h), ZT_HERE);
  return ZTError::eNoError;
}

uint32_t QBNClassObjectRegistration::registrationHandle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

std::shared_ptr<QBNAgentIpcFactory> QBNAgentIpcFactory::instance() {
  static const std::shared_ptr<QBNAgentIpcFactory> factory = std::make_shared<QBNAgentIpcFactory>();
  return factory;
}

ZTResult QBNAgentIpcFactory::createProxy(std::shared_ptr<IQBNAgent>& agent) {
  std::lock_guard<std::mutex> lock(mutex_);
  agent = last_.lock();
  if (agent) return ZTError::eNoError;
  const ZTResult r = proxyFromClassObject<IQBNAgentIpcAdapter, QBNAgentIpcProxy>(kQBNAgentClassId, qbnCloneAgent, agent);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  last_ = agent;
  return ZTError::eNoError;
}

std::shared_ptr<QBNAgentManagerIpcFactory> QBNAgentManagerIpcFactory::instance() {
  static const std::shared_ptr<QBNAgentManagerIpcFactory> factory = std::make_shared<QBNAgentManagerIpcFactory>();
  return factory;
}

ZTResult QBNAgentManagerIpcFactory::createProxy(std::shared_ptr<IQBNAgentManager>& manager) {
  std::lock_guard<std::mutex> lock(mutex_);
  manager = last_.lock();
  if (manager) return ZTError::eNoError;
  const ZTResult r = proxyFromClassObject<IQBNAgentManagerIpcAdapter, QBNAgentManagerIpcProxy>(
      kQBNAgentManagerClassId, qbnCloneAgentManager, manager);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  last_ = manager;
  return ZTError::eNoError;
}

ZTResult QBNAgentProvider::getAgent(std::shared_ptr<IQBNAgent>& agent) {
  agent.reset();
  const ZTResult direct = QBNAgentIpcFactory::instance()->createProxy(agent);
  if (!direct.isError() && agent) return ZTError::eNoError;
  agent.reset();
  const ZTResult managed = viaManager(agent);
  if (!managed.isError() && agent) return ZTError::eNoError;
  agent.reset();
  if (QBNAgentApplication::isAgentRunning(kQBNAgentMajor, kQBNAgentMinor, kQBNAgentBuild).getCode() != ZTStatus::eYes) {
    return ZTError::eNotFound;
  }
  ZTResult r = direct;
  r.appendResult(managed, ZT_HERE);
  return ztResultAt(r, ZT_HERE);
}

QBNAgentLookup qbnAgentLookup() {
  return [](std::shared_ptr<IQBNEntryPointRegistry>& registry) {
    registry.reset();
    std::shared_ptr<IQBNAgent> agent;
    const ZTResult r = QBNAgentProvider::getAgent(agent);
    if (r.isError()) return r;
    registry = std::make_shared<AgentRegistry>(std::move(agent));
    return ZTResult(ZTError::eNoError);
  };
}
