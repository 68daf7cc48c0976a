#include "processes/launch/CStartHere.h"

#include <array>
#include <string>

#include "pal/base/PalGuid.h"
#include "pal/base/PalLastError.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "processes/adapters/CPluginIpcAdapters.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/processes/ZTWindowsSecurity.h"

CStartHere::CStartHere(IPluginManager* owner)
    : C_IUnknownImpl(u"CStartHere", 1),
      owner_(owner),
      evLock_(u"CStartHere::_evLock", 1),
      evLaunched_(u"CStartHere::_evLaunched", 1),
      mutex_(u"CStartHere::_mutex") {
  if (!startHereIpcMarshalerReady() || !pluginHostIpcMarshalerReady())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"interface marshaler not initialized");
}

CStartHere::~CStartHere() {
  if (pluginHost_) pluginHost_->Release();
}

void CStartHere::setLaunchedProcess(int32_t processId) {
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    launchedPid_ = processId;
  }
  evLaunched_.set();
}

pal::HRESULT CStartHere::checkCaller(const char16_t* operation) {
  pal::CallerIdentity caller;
  if (!pal::currentCaller(caller)) return pal::hr::S_OK_;
  evLaunched_.wait(kLaunchWaitMs);
  int32_t expected = 0;
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    expected = launchedPid_;
  }
  if (expected != 0 && caller.pid == expected) return pal::hr::S_OK_;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - call from process %d refused, only process %d may call back",
        operation, caller.pid, expected);
  return pal::hr::E_ACCESSDENIED_;
}

pal::HRESULT CStartHere::getPluginManager(pal::IUnknown** manager) {
  return ztServeIncomingCall(u"CStartHere::getPluginManager()", [&] {
    if (!manager) return pal::hr::E_POINTER_;
    const pal::HRESULT allowed = checkCaller(u"CStartHere::getPluginManager()");
    if (pal::hrFailed(allowed)) return allowed;
    auto* adapter = new (std::nothrow) CPluginManagerIpcAdapter(owner_);
    if (!adapter) return pal::hr::E_OUTOFMEMORY_;
    adapter->AddRef();
    *manager = static_cast<IPluginManagerIpcAdapter*>(adapter);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHere::setPluginHost(pal::IUnknown* host) {
  return ztServeIncomingCall(u"CStartHere::setPluginHost()", [&] {
    const pal::HRESULT allowed = checkCaller(u"CStartHere::setPluginHost()");
    if (pal::hrFailed(allowed)) return allowed;
    IPluginHostIpcAdapter* typed = nullptr;
    if (host) {
      void* queried = nullptr;
      const pal::HRESULT h = host->QueryInterface(IPluginHostIpcAdapter::kIid, &queried);
      if (pal::hrFailed(h)) return h;
      typed = static_cast<IPluginHostIpcAdapter*>(queried);
    }
    {
      ZTGuard<ZTMutex> guard(&mutex_);
      if (handedOver_) {
        if (typed) typed->Release();
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the plug-in host was handed over already",
              u"CStartHere::setPluginHost()");
        return pal::hr::E_ACCESSDENIED_;
      }
      handedOver_ = true;
      pluginHost_ = typed;
    }
    evLock_.set();
    return pal::hr::S_OK_;
  });
}

bool CStartHere::isHandedOver() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return handedOver_;
}

IPluginHostIpcAdapter* CStartHere::takePluginHost() {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (pluginHost_) pluginHost_->AddRef();
  return pluginHost_;
}

ZTResult CStartHere::registerClassObject() {
  const uint32_t made = pal::createGuid(classId_);
  if (made != 0) return ztResultAt(ztResultFromWin32(u"CoCreateGuid", static_cast<int32_t>(made)), ZT_HERE);
  classIdText_ = pal::stringFromClsid(classId_).c_str();
  if (!startHereIpcMarshalerReady()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const pal::HRESULT h =
      pal::coRegisterClassObject(classId_, static_cast<pal::IUnknown*>(static_cast<IStartHereIpcAdapter*>(this)), &cookie_);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"::CoRegisterClassObject()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CStartHere::revokeClassObject() {
  if (cookie_ == 0) return ZTError::eNoError;
  const pal::HRESULT h = pal::coRevokeClassObject(cookie_);
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(u"::CoRevokeClassObject()", h), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CStartHere::waitForPluginHost(pal::Handle process, int32_t timeoutMs) {
  const std::array<pal::Handle, 2> handles{process, evLock_.handle()};
  const uint32_t answer = pal::waitAny(handles, timeoutMs < 0 ? pal::win32::INFINITE_ : static_cast<uint32_t>(timeoutMs));
  if (answer == pal::win32::WAIT_TIMEOUT_) return ZTError::eTimeout;
  if (answer == pal::win32::WAIT_FAILED_)
    return ztResultAt(ztResultFromWin32(u"WaitForMultipleObjects", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  // A child that handed over its host and then ended counts as handed over.
  if (evLock_.isSet() == ZTStatus::eYes) return ZTError::eNoError;
  if (answer == pal::win32::WAIT_OBJECT_0_) return ztErrorAt(ZTError::eEnd, u"Plugin process quit", ZT_HERE);
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

pal::IUnknown* CStartHere::getForwardStartHere() {
  const ZTString startId = processParameter(u"StartID");
  if (startId.empty()) return nullptr;
  pal::GUID classId{};
  pal::HRESULT h = pal::clsidFromString(startId.c_str(), classId);
  void* forward = nullptr;
  if (!pal::hrFailed(h)) h = pal::coGetClassObject(classId, kStartHereForwardIpcAdapterIid, &forward);
  if (pal::hrFailed(h) || !forward) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Could not get StartHere object - error code 0x%X.",
          static_cast<uint32_t>(h));
    return nullptr;
  }
  return static_cast<pal::IUnknown*>(forward);
}

bool CStartHere::callerMayLaunch(const pal::CallerIdentity& caller) {
  pal::Token token;
  if (!pal::userToken(caller.uid, 0, token)) {
    token = pal::Token{};
    token.uid = caller.uid;
    token.gid = caller.gid;
  }
  if (ZTWindowsSecurity::needsElevation(&token).getCode() == ZTStatus::eNo) return true;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Escalation of priveleges denied.");
  return false;
}

bool CStartHere::checkCallerToken() {
  pal::CallerIdentity caller;
  if (!pal::currentCaller(caller)) return true;
  return callerMayLaunch(caller);
}
