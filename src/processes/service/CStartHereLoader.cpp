#include "processes/service/CStartHereLoader.h"

#include <array>
#include <vector>

#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/adapters/C_IUnknownImpl.h"
#include "processes/service/CCleanupThread.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTURLCoder.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

constexpr const char16_t* kLoaderKey = u"Software/Orvane/Tessaly Ondrel Customer/309";
constexpr const char16_t* kProductKey = u"Software/Orvane/Tessaly Ondrel Customer";
constexpr int32_t kSetImplementationWaitMs = 60000;
constexpr int32_t kFactoryLookups = 41;
constexpr int32_t kFactoryLookupPauseMs = 100;

// The executables of the product; only they, from the program folder, count as its processes.
constexpr std::array<const char16_t*, 7> kProductExecutables = {
    u"tvq_service.exe",        u"tvq_comm_customer.exe",        u"tvq_system_customer.exe",
    u"tvq_user_customer.exe",  u"tvq_host.exe",                 u"tvq_user_medium_customer.exe",
    u"tvq_user_high_customer.exe"};


bool queryAs(pal::IUnknown* object, const pal::GUID& iid, void** typed) {
  *typed = nullptr;
  return object && !pal::hrFailed(object->QueryInterface(iid, typed)) && *typed;
}

}  // namespace

bool CStartHereLoader::isSessionStartKey(const ZTString& key) {
  // What a shortcut or the launcher asks a session start for; nothing that names a file, a class,
  // a log folder or the service's own state.
  static const char16_t* const kKeys[] = {u"Action", u"MeetingID", u"Trigger", u"ServiceAllowed", u"StartAsService",
                                          u"SupportKey", u"Index"};
  for (const char16_t* k : kKeys)
    if (key.equals(k) == ZTStatus::eYes) return true;
  return false;
}

const char16_t* CStartHereLoader::registryKey() { return kLoaderKey; }

CStartHereLoader::CStartHereLoader()
    : sessionMutex_(u"_sessionInfo"),
      evSessionInfoAvailable_(u"_evSessionInfoAvailable", 1),
      evFirstServiceListenerRegistered_(u"_evFirstServiceListenerRegistered", 1),
      evLock_(u"_evLock", 1),
      mutexPF_(u"_mutexPF"),
      notificationThread_(std::make_unique<ZTWorkerThread>(u"NotificationThread", 3)),
      credentialsMutex_(u"credentials") {
  evLock_.set();
  const ZTResult started = notificationThread_->start();
  if (started.isError()) ztLogResultAt(ZTLogLevel::eError, started, ZT_HERE);
}

CStartHereLoader::~CStartHereLoader() {
  if (cleanupThread_) {
    cleanupThread_->stop();
    cleanupThread_->join(-1, false, false);
  }
  clearCPData();
  stopNotifications();
  releaseExternalPointers();
  revokeClassObject();
}

pal::HRESULT CStartHereLoader::QueryInterface(const pal::GUID& iid, void** object) {
  if (!object) return pal::hr::E_POINTER_;
  *object = nullptr;
  if (!serviceIpcMarshalersReady()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s = _IServiceInterfaceMarshalersInitialized = false",
          u"CStartHereLoader::QueryInterface()");
    return pal::hr::E_FAIL_;
  }
  if (!secureAttentionIpcMarshalerReady()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s = _ISecureAuthenticationSequenceIpcAdapterMarshalerInitialized = false",
          u"CStartHereLoader::QueryInterface()");
    return pal::hr::E_FAIL_;
  }
  if (iid == pal::IID_IUnknown_ || iid == IStartHereIpcAdapter::kIid)
    *object = static_cast<IStartHereIpcAdapter*>(this);
  else if (iid == IStartHereForwardIpcAdapter::kIid)
    *object = static_cast<IStartHereForwardIpcAdapter*>(this);
  else if (iid == IProcessFactoryBridgeIpcAdapter::kIid)
    *object = static_cast<IProcessFactoryBridgeIpcAdapter*>(this);
  else if (iid == IServiceConnectionPointIpcAdapter::kIid)
    *object = static_cast<IServiceConnectionPointIpcAdapter*>(this);
  else if (iid == IPreinstalledServiceIpcAdapter::kIid)
    *object = static_cast<IPreinstalledServiceIpcAdapter*>(this);
  else if (iid == ISecureAuthenticationSequenceIpcAdapter::kIid)
    *object = static_cast<ISecureAuthenticationSequenceIpcAdapter*>(this);
  else if (iid == ICredentialProviderData::kIid)
    *object = static_cast<ICredentialProviderData*>(this);
  else
    return pal::hr::E_NOINTERFACE_;
  return pal::hr::S_OK_;
}

// ---- callers ----

bool CStartHereLoader::caller(pal::CallerIdentity& identity) {
  return callerSource_ ? callerSource_(identity) : pal::currentCaller(identity);
}

bool CStartHereLoader::isProductProcess(int32_t pid) {
  if (productCheck_) return productCheck_(pid);
  ZTString folder;
  std::vector<pal::ProcessEntry> all;
  if (!ZTProcess::executableFolder(folder) || !pal::listProcesses(all)) return false;
  for (const pal::ProcessEntry& p : all) {
    if (p.pid != pid) continue;
    for (const char16_t* name : kProductExecutables) {
      ZTString wanted = folder;
      wanted.append(ZTProcess::executableName(name));
      if (wanted.equals(p.path.c_str()) == ZTStatus::eYes) return true;
    }
    return false;
  }
  return false;
}

pal::HRESULT CStartHereLoader::checkProductCaller(const char16_t* operation) {
  pal::CallerIdentity identity;
  if (!caller(identity)) return pal::hr::S_OK_;
  if (identity.uid == 0 || isProductProcess(identity.pid)) return pal::hr::S_OK_;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - call from process %d (uid %u) refused", operation, identity.pid,
        identity.uid);
  return pal::hr::E_ACCESSDENIED_;
}

// ---- start-here forwarding ----

pal::HRESULT CStartHereLoader::getPluginManager(pal::IUnknown** manager) {
  return ztServeIncomingCall(u"CStartHereLoader::getPluginManager()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::getPluginManager()");
    if (pal::hrFailed(allowed)) return allowed;
    ZTGuard<ZTCriticalSection> guard(&forwardingLock_);
    if (!implementation_) return pal::hr::E_UNEXPECTED_;
    return implementation_->getPluginManager(manager);
  });
}

pal::HRESULT CStartHereLoader::setPluginHost(pal::IUnknown* host) {
  return ztServeIncomingCall(u"CStartHereLoader::setPluginHost()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::setPluginHost()");
    if (pal::hrFailed(allowed)) return allowed;
    pal::HRESULT h = pal::hr::E_UNEXPECTED_;
    {
      ZTGuard<ZTCriticalSection> guard(&forwardingLock_);
      if (implementation_) {
        h = implementation_->setPluginHost(host);
        implementation_->Release();
        implementation_ = nullptr;
      }
    }
    evLock_.set();
    return h;
  });
}

pal::HRESULT CStartHereLoader::setImplementation(pal::IUnknown* implementation) {
  return ztServeIncomingCall(u"CStartHereLoader::setImplementation()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::setImplementation()");
    if (pal::hrFailed(allowed)) return allowed;
    if (evLock_.wait(kSetImplementationWaitMs).getCode() == ZTError::eTimeout)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"CStartHereLoader::setImplementation() - wait timed out");
    void* typed = nullptr;
    if (implementation && !queryAs(implementation, IStartHereIpcAdapter::kIid, &typed)) return pal::hr::E_NOINTERFACE_;
    ZTGuard<ZTCriticalSection> guard(&forwardingLock_);
    if (implementation_) implementation_->Release();
    implementation_ = static_cast<IStartHereIpcAdapter*>(typed);
    // Held until the child hands over its host.
    if (implementation_) evLock_.reset();
    return pal::hr::S_OK_;
  });
}

// ---- process-factory bridge ----

pal::HRESULT CStartHereLoader::setPFImplementation(pal::IUnknown* factory, int32_t sessionId) {
  return ztServeIncomingCall(u"CStartHereLoader::setPFImplementation()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::setPFImplementation()");
    if (pal::hrFailed(allowed)) return allowed;
    void* typed = nullptr;
    if (factory && !queryAs(factory, IProcessFactoryIpcAdapter::kIid, &typed)) return pal::hr::E_NOINTERFACE_;
    ZTGuard<ZTMutex> guard(&mutexPF_);
    if (pfImplementation_) pfImplementation_->Release();
    pfImplementation_ = static_cast<IProcessFactoryIpcAdapter*>(typed);
    pfSessionId_ = pfImplementation_ ? sessionId : -1;
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHereLoader::getPFImplementation(pal::IUnknown** factory, int32_t sessionId) {
  return ztServeIncomingCall(u"CStartHereLoader::getPFImplementation()", [&] {
    if (!factory) return pal::hr::E_POINTER_;
    *factory = nullptr;
    for (int32_t lookup = 0; lookup < kFactoryLookups; ++lookup) {
      {
        ZTGuard<ZTMutex> guard(&mutexPF_);
        if (pfImplementation_ && pfSessionId_ == sessionId) {
          pfImplementation_->AddRef();
          *factory = pfImplementation_;
          return pal::hr::S_OK_;
        }
      }
      if (lookup + 1 == kFactoryLookups) break;
      if (lookupPause_) {
        lookupPause_(kFactoryLookupPauseMs);
      } else {
        ZTSleep(kFactoryLookupPauseMs);
      }
    }
    return pal::hr::E_NOTIMPL_;
  });
}

bool CStartHereLoader::factoryLoggedOnUser(int32_t sessionId, bool anySession, bool& loggedOn, ZTString& user) {
  IProcessFactoryIpcAdapter* held = nullptr;
  {
    ZTGuard<ZTMutex> guard(&mutexPF_);
    if (!pfImplementation_ || (!anySession && pfSessionId_ != sessionId)) return false;
    held = pfImplementation_;
    held->AddRef();
  }
  int32_t flag = 0;
  pal::BSTR name = nullptr;
  const pal::HRESULT h = held->getLoggedOnUser(&flag, &name);
  held->Release();
  loggedOn = !pal::hrFailed(h) && flag != 0;
  if (loggedOn && name) user = name;
  pal::sysFreeString(name);
  return !pal::hrFailed(h);
}

// ---- connection point ----

pal::HRESULT CStartHereLoader::registerListener(pal::IUnknown* listener, int32_t* cookie) {
  return ztServeIncomingCall(u"CStartHereLoader::registerListener()", [&] {
    void* typed = nullptr;
    if (listener && !queryAs(listener, IServiceListenerIpcAdapter::kIid, &typed)) return pal::hr::E_NOINTERFACE_;
    auto* typedListener = static_cast<IServiceListenerIpcAdapter*>(typed);
    const pal::HRESULT h = listeners_.registerListener(typedListener, cookie);
    if (typedListener) typedListener->Release();
    if (!pal::hrFailed(h)) evFirstServiceListenerRegistered_.set();
    return h;
  });
}

pal::HRESULT CStartHereLoader::unregisterListener(int32_t cookie) {
  return ztServeIncomingCall(u"CStartHereLoader::unregisterListener()",
                             [&] { return listeners_.unregisterListener(cookie); });
}

pal::HRESULT CStartHereLoader::rebootReconnectEvent(pal::BSTR meetingId) {
  return ztServeIncomingCall(u"CStartHereLoader::rebootReconnectEvent()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::rebootReconnectEvent()");
    if (pal::hrFailed(allowed)) return allowed;
    writeRebootReconnect(1);
    writeString(u"MeetingId", ZTString(meetingId ? meetingId : u""));
    if (owner_) {
      const ZTString logPath = owner_->commandLineValue(u"LogPath");
      if (!logPath.empty()) writeString(u"LogPath", logPath);
      const ZTString uninstall = owner_->commandLineValue(u"UninstallService");
      if (!uninstall.empty()) writeString(u"UninstallService", uninstall);
    }
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHereLoader::setUninstallMode(int32_t value) {
  if (pal::hrFailed(checkProductCaller(u"CStartHereLoader::setUninstallMode()"))) return pal::hr::E_ACCESSDENIED_;
  if (owner_) owner_->setUninstallMode(value);
  return pal::hr::S_OK_;
}

pal::HRESULT CStartHereLoader::setUninstallRequested(int32_t value) {
  if (pal::hrFailed(checkProductCaller(u"CStartHereLoader::setUninstallRequested()"))) return pal::hr::E_ACCESSDENIED_;
  if (owner_) owner_->setUninstallRequested(value);
  return pal::hr::S_OK_;
}

pal::HRESULT CStartHereLoader::captureInitialUser() {
  if (owner_) owner_->captureInitialUser();
  return pal::hr::S_OK_;
}

pal::HRESULT CStartHereLoader::setUnattendedSupport(int32_t value) {
  if (pal::hrFailed(checkProductCaller(u"CStartHereLoader::setUnattendedSupport()"))) return pal::hr::E_ACCESSDENIED_;
  writeUnattendedSupport(static_cast<uint32_t>(value));
  if (owner_) owner_->notifyUnattendedSupportChanged(value != 0);
  return pal::hr::S_OK_;
}

pal::HRESULT CStartHereLoader::isAutoLogoffDueAtSessionEnd(int32_t* flag) {
  return ztServeIncomingCall(u"CStartHereLoader::isAutoLogoffDueAtSessionEnd()", [&] {
    if (!flag) return pal::hr::E_POINTER_;
    *flag = 0;
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHereLoader::getServiceProcessId(int32_t* processId) {
  if (!processId) return pal::hr::E_POINTER_;
  *processId = 0;
  if (pal::hrFailed(checkProductCaller(u"CStartHereLoader::getServiceProcessId()"))) return pal::hr::E_ACCESSDENIED_;
  {
    ZTGuard<ZTMutex> guard(&sessionMutex_);
    managedByClient_ = true;
  }
  *processId = static_cast<int32_t>(pal::currentProcessId());
  return pal::hr::S_OK_;
}

bool CStartHereLoader::isManagedByClient() {
  ZTGuard<ZTMutex> guard(&sessionMutex_);
  return managedByClient_;
}

// ---- preinstalled service ----

pal::HRESULT CStartHereLoader::startSession(pal::BSTR commandLine, int32_t* resultCode, pal::BSTR* message) {
  return ztServeIncomingCall(u"CStartHereLoader::startSession()", [&] {
    if (!resultCode || !message) return pal::hr::E_POINTER_;
    *resultCode = ZTError::eNoError;
    *message = nullptr;
    // Split as the comm process's command line is, without decoding; what is kept is encoded so
    // that the comm process, which decodes its line, reads back the very text that came.
    const ZTString text(commandLine ? commandLine : u"");
    ZTQueryString kept;
    ZTString pair;
    int32_t position = 0;
    while (!text.tokenize(pair, position, u"&").isError()) {
      const int32_t equals = pair.find(u"=");
      if (equals <= 0) continue;
      const ZTString key = pair.left(equals);
      if (!isSessionStartKey(key)) {
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - key %s is not taken", u"CStartHereLoader::startSession()",
              key.c_str());
        continue;
      }
      ZTString encoded;
      if (!ZTURLCoder::encode(encoded, pair.substr(equals + 1), false).isError()) kept[key] = encoded;
    }
    if (evFirstServiceListenerRegistered_.isSet() == ZTStatus::eYes) {
      listeners_.notifyListeners(&IServiceListenerIpcAdapter::startSupportSession, kept.encode(false).c_str());
      return pal::hr::S_OK_;
    }
    {
      ZTGuard<ZTMutex> guard(&sessionMutex_);
      sessionInfo_ = kept;
    }
    evSessionInfoAvailable_.set();
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHereLoader::cancelSession() {
  {
    ZTGuard<ZTMutex> guard(&sessionMutex_);
    cancelSession_ = true;
  }
  evSessionInfoAvailable_.set();
  return pal::hr::S_OK_;
}

bool CStartHereLoader::isSessionCancelled() {
  ZTGuard<ZTMutex> guard(&sessionMutex_);
  return cancelSession_;
}

ZTQueryString CStartHereLoader::sessionInfo() {
  ZTGuard<ZTMutex> guard(&sessionMutex_);
  return sessionInfo_;
}

// ---- the service's side ----

ZTResult CStartHereLoader::registerClassObject(bool freshId) {
  if (freshId) {
    pal::GUID made{};
    const uint32_t failed = pal::createGuid(made);
    if (failed != 0)
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Error in %s: %s, %d", u"::CoCreateGuid(&_classId)", u"CStartHereLoader",
            static_cast<int32_t>(failed));
    else
      classId_ = made;
  }
  const pal::HRESULT h =
      pal::coRegisterClassObject(classId_, static_cast<pal::IUnknown*>(static_cast<IStartHereIpcAdapter*>(this)),
                                 &registrationCookie_);
  if (pal::hrFailed(h)) {
    const ZTResult r = ztResultFromHRESULT(u"::CoRegisterClassObject()", h);
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return r;
  }
  classObjectRegistered_ = true;
  return ZTError::eNoError;
}

void CStartHereLoader::revokeClassObject() {
  if (!classObjectRegistered_) return;
  pal::coRevokeClassObject(registrationCookie_);
  registrationCookie_ = 0;
  classObjectRegistered_ = false;
}

void CStartHereLoader::disconnectPeers() {
  pal::coDisconnectObject(static_cast<IStartHereIpcAdapter*>(this));
}

ZTString CStartHereLoader::classIdText() const { return ZTString(pal::stringFromClsid(classId_).c_str()); }

void CStartHereLoader::releaseExternalPointers() {
  CFunctionTrace trace(u"CStartHereLoader::releaseExternalPointers()");
  {
    ZTGuard<ZTMutex> guard(&mutexPF_);
    if (pfImplementation_) pfImplementation_->Release();
    pfImplementation_ = nullptr;
    pfSessionId_ = -1;
  }
  ZTGuard<ZTCriticalSection> guard(&forwardingLock_);
  if (implementation_) implementation_->Release();
  implementation_ = nullptr;
}

ZTResult CStartHereLoader::setupInterfaceMarshallers() {
  // The marshallers register themselves as the library loads; this only checks the set.
  if (loaderIpcMarshalersReady()) return ZTError::eNoError;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"CStartHereLoader::setupInterfaceMarshallers() - failed to setup marshaller for interface %s",
        u"(loader set)");
  return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

void CStartHereLoader::stopNotifications() {
  if (notificationThread_->isRunning().getCode() == ZTStatus::eYes) {
    notificationThread_->stop();
    const ZTResult joined = notificationThread_->join(5000, false, false);
    if (joined.isError()) ztLogResultAt(ZTLogLevel::eWarning, joined, ZT_HERE);
  }
  listeners_.clear(true);
}

// ---- registry ----

ZTResult CStartHereLoader::readRebootReconnect(uint32_t& value) {
  return ZTClearEntry(kLoaderKey, 0, 0).readDWORD(u"RebootReconnect", value, 0);
}
ZTResult CStartHereLoader::writeRebootReconnect(uint32_t value) {
  return ZTClearEntry(kLoaderKey, 0, 0).writeDWORD(u"RebootReconnect", value);
}
ZTResult CStartHereLoader::readString(const char16_t* name, ZTString& value) {
  return ZTClearEntry(kLoaderKey, 0, 0).readString(name, value, nullptr);
}
ZTResult CStartHereLoader::writeString(const char16_t* name, const ZTString& value) {
  return ZTClearEntry(kLoaderKey, 0, 0).writeString(name, value.c_str());
}
ZTResult CStartHereLoader::deleteUninstallService() {
  return ZTClearEntry(kLoaderKey, 0, 0).deleteValue(u"UninstallService");
}
ZTResult CStartHereLoader::readUnattendedSupport(uint32_t& value) {
  return ZTClearEntry(kProductKey, 0, 0).readDWORD(u"UnattendedSupport", value, 0);
}
ZTResult CStartHereLoader::writeUnattendedSupport(uint32_t value) {
  return ZTClearEntry(kProductKey, 0, 0).writeDWORD(u"UnattendedSupport", value);
}
