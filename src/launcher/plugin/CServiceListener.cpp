#include "launcher/plugin/CServiceListener.h"

#include "pal/objcall/PalObjectCall.h"
#include "pal/objcall/PalOleAuto.h"
#include "runtime/core/ZTLog.h"

namespace {

void trace(const char16_t* name) { ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", name); }

}  // namespace

C_IUnknownImpl::C_IUnknownImpl(const ZTString& name, bool deleteOnFinalRelease)
    : name_(name), deleteOnFinalRelease_(deleteOnFinalRelease) {}

void C_IUnknownImpl::bind(pal::IUnknown* outer, const pal::GUID& iid, std::function<void()> destroy) {
  outer_ = outer;
  iid_ = iid;
  destroy_ = std::move(destroy);
}

pal::HRESULT C_IUnknownImpl::QueryInterface(const pal::GUID& iid, void** object) {
  if (!object) return pal::hr::E_POINTER_;
  if (iid == pal::IID_IUnknown_) {
    *object = static_cast<pal::IUnknown*>(this);
  } else if (outer_ && iid == iid_) {
    *object = outer_;
  } else {
    *object = nullptr;
    return pal::hr::E_NOINTERFACE_;
  }
  AddRef();
  return pal::hr::S_OK_;
}

uint32_t C_IUnknownImpl::AddRef() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(++count_);
}

uint32_t C_IUnknownImpl::Release() {
  int32_t left = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ <= 0)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Release() called on non-positive reference count: %d", count_);
    left = --count_;
  }
  if (left != 0) return static_cast<uint32_t>(left);
  if (deleteOnFinalRelease_ && outer_ && destroy_) destroy_();
  return 0;
}

int32_t C_IUnknownImpl::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

CServiceListener::CServiceListener(IServiceListenerTarget* target) : unknown_(u"CServiceListener", false), target_(target) {
  unknown_.bind(static_cast<IServiceListenerIpcAdapter*>(this), IServiceListenerIpcAdapter::kIid);
}

CServiceListener::CServiceListener(IServiceListenerTarget* target, const ZTString& startId) : CServiceListener(target) {
  registerListener(startId);
}

CServiceListener::~CServiceListener() {
  if (registered_ && startHere_) {
    const pal::HRESULT h = startHere_->unregisterListener(cookie_);
    if (pal::hrFailed(h)) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Failed to unregister the service listener - error code 0x%X.",
            static_cast<uint32_t>(h));
    } else if (target_) {
      target_->unregistered();
    }
  }
  if (startHere_) startHere_->Release();
}

void CServiceListener::registerListener(const ZTString& startId) {
  static const char16_t kOp[] = u"CServiceListener::registerListener()";
  if (registered_) return;
  if (!serviceIpcMarshalersReady())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - _IServiceInterfaceMarshalersInitialized is false", kOp);
  if (startId.empty()) return;
  pal::GUID classId{};
  pal::HRESULT h = pal::clsidFromString(startId.c_str(), classId);
  if (pal::hrFailed(h)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - bad StartID (0x%X)", kOp, static_cast<uint32_t>(h));
    return;
  }
  void* object = nullptr;
  h = pal::coGetClassObject(classId, IServiceConnectionPointIpcAdapter::kIid, &object);
  if (pal::hrFailed(h) || !object) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - could not get StartHere object - error code 0x%X.", kOp,
          static_cast<uint32_t>(h));
    return;
  }
  if (startHere_) startHere_->Release();
  startHere_ = static_cast<IServiceConnectionPointIpcAdapter*>(object);
  h = startHere_->registerListener(static_cast<IServiceListenerIpcAdapter*>(this), &cookie_);
  if (pal::hrFailed(h)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s failed to register - error code 0x%X.", kOp, static_cast<uint32_t>(h));
    return;
  }
  registered_ = true;
  if (target_) target_->registered();
}

pal::HRESULT CServiceListener::consoleConnect(int32_t sessionId) {
  trace(u"CServiceListener::consoleConnect()");
  if (target_) target_->consoleConnect(sessionId);
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::consoleDisconnect(int32_t sessionId) {
  trace(u"CServiceListener::consoleDisconnect()");
  if (target_) target_->consoleDisconnect(sessionId);
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::remoteConnect(int32_t) {
  trace(u"CServiceListener::remoteConnect()");
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::remoteDisconnect(int32_t) {
  trace(u"CServiceListener::remoteDisconnect()");
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::sessionLogon(int32_t sessionId) {
  trace(u"CServiceListener::sessionLogon()");
  if (target_) target_->sessionLogon(sessionId);
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::windowsShutDown() {
  trace(u"CServiceListener::i_windowsShutDown()");
  if (target_) target_->windowsShutDown();
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::serviceStop() {
  trace(u"CServiceListener::serviceStop()");
  if (target_) target_->serviceStop();
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::logoffPending() {
  trace(u"CServiceListener::logoffPending()");
  if (target_) target_->logoffPending();
  return pal::hr::S_OK_;
}
pal::HRESULT CServiceListener::startSupportSession(pal::BSTR commandLine) {
  trace(u"CServiceListener::startSupportSession()");
  if (target_) target_->startSupportSession(ZTString(commandLine ? reinterpret_cast<const char16_t*>(commandLine) : u""));
  return pal::hr::S_OK_;
}

namespace {

ZTResult serviceNotice(IServiceConnectionPointIpcAdapter* startHere, bool registered, const char16_t* what,
                       const std::function<pal::HRESULT(IServiceConnectionPointIpcAdapter&)>& call) {
  if (!registered || !startHere) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const pal::HRESULT h = call(*startHere);
  if (!pal::hrFailed(h)) return ZTError::eNoError;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - the service refused %s - error code 0x%X.", u"CServiceListener",
        what, static_cast<uint32_t>(h));
  return ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

}  // namespace

ZTResult CServiceListener::setUnattendedSupport(bool on) {
  return serviceNotice(startHere_, registered_, u"setUnattendedSupport",
                       [on](IServiceConnectionPointIpcAdapter& s) { return s.setUnattendedSupport(on ? 1 : 0); });
}

ZTResult CServiceListener::rebootReconnectEvent(const ZTString& meetingId) {
  return serviceNotice(startHere_, registered_, u"rebootReconnectEvent", [&meetingId](IServiceConnectionPointIpcAdapter& s) {
    pal::BSTR text = pal::sysAllocString(meetingId.c_str());
    const pal::HRESULT h = s.rebootReconnectEvent(text);
    pal::sysFreeString(text);
    return h;
  });
}

ZTResult CServiceListener::setUninstallRequested(int32_t value) {
  return serviceNotice(startHere_, registered_, u"setUninstallRequested",
                       [value](IServiceConnectionPointIpcAdapter& s) { return s.setUninstallRequested(value); });
}

ZTResult CServiceListener::setUninstallMode(int32_t value) {
  return serviceNotice(startHere_, registered_, u"setUninstallMode",
                       [value](IServiceConnectionPointIpcAdapter& s) { return s.setUninstallMode(value); });
}

ZTResult CServiceListener::captureInitialUser() {
  return serviceNotice(startHere_, registered_, u"captureInitialUser",
                       [](IServiceConnectionPointIpcAdapter& s) { return s.captureInitialUser(); });
}
