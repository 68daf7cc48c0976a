// The loader's credential-provider data, its secure attention request and the relays of session
// events to the listeners.
#include <algorithm>
#include <functional>

#include "pal/clock/PalClock.h"
#include "pal/security/PalSecurity.h"
#include "processes/adapters/C_IUnknownImpl.h"
#include "processes/service/CCleanupThread.h"
#include "processes/service/CStartHereLoader.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr int32_t kCleanupPollMs = 20;

void wipe(pal::BSTR text) {
  if (!text) return;
  const uint32_t length = pal::sysStringLen(text);
  std::fill(text, text + length, u'\0');
}

class CRelayTask : public ZTTask {
 public:
  CRelayTask(const char16_t* name, std::function<void()> body) : ZTTask(name, 0), body_(std::move(body)) {}
  ZTResult run(ZTThread*) override {
    body_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> body_;
};

}  // namespace

CCleanupThread::CCleanupThread(CStartHereLoader& loader, int32_t waitMs)
    : ZTThread(u"CCleanupThread", 3), loader_(loader), waitMs_(waitMs) {}

ZTResult CCleanupThread::run() {
  const uint64_t deadline = pal::tickCount64() + static_cast<uint64_t>(waitMs_);
  while (!isStopping() && pal::tickCount64() < deadline) waitForStop(kCleanupPollMs);
  loader_.clearCPData();
  return ZTError::eNoError;
}

pal::HRESULT CStartHereLoader::setCPData(int32_t kind, pal::BSTR userName, pal::BSTR domain, pal::BSTR password) {
  return ztServeIncomingCall(u"CStartHereLoader::setCPData()", [&] {
    const pal::HRESULT allowed = checkProductCaller(u"CStartHereLoader::setCPData()");
    if (pal::hrFailed(allowed)) {
      wipe(password);
      return allowed;
    }
    if (cleanupThread_) {
      cleanupThread_->stop();
      cleanupThread_->join(-1, false, false);
      cleanupThread_.reset();
    }
    cleanupThread_ = std::make_unique<CCleanupThread>(*this, cleanupMs_);
    {
      ZTGuard<ZTMutex> guard(&credentialsMutex_);
      cpDataKind_ = kind;
      cpUserName_ = userName ? userName : u"";
      cpDomain_ = domain ? domain : u"";
      cpPassword_ = password ? password : u"";
      wipe(userName);
      wipe(domain);
      wipe(password);
    }
    const ZTResult started = cleanupThread_->start();
    if (started.isError()) ztLogResultAt(ZTLogLevel::eError, started, ZT_HERE);
    return pal::hr::S_OK_;
  });
}

pal::HRESULT CStartHereLoader::getCPData(int32_t* kind, pal::BSTR* userName, pal::BSTR* domain, pal::BSTR* password) {
  return ztServeIncomingCall(u"CStartHereLoader::getCPData()", [&] {
    if (!kind || !userName || !domain || !password) return pal::hr::E_POINTER_;
    *kind = 0;
    *userName = *domain = *password = nullptr;
    const ZTResult admin = isCallerAdministrator();
    if (admin.getCode() != ZTStatus::eYes) {
      if (admin.isError())
        ztLogResultAt(ZTLogLevel::eError, admin, ZT_HERE);
      else
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - caller does not have sufficient privileges",
              u"CStartHereLoader::i_getCPData()");
      return pal::hr::E_ACCESSDENIED_;
    }
    ZTGuard<ZTMutex> guard(&credentialsMutex_);
    *kind = cpDataKind_;
    *userName = pal::sysAllocString(cpUserName_.c_str());
    *domain = pal::sysAllocString(cpDomain_.c_str());
    *password = pal::sysAllocString(cpPassword_.c_str());
    cpDataKind_ = 0;
    cpUserName_.clear();
    cpDomain_.clear();
    cpPassword_.clear();
    return pal::hr::S_OK_;
  });
}

void CStartHereLoader::clearCPData() {
  ZTGuard<ZTMutex> guard(&credentialsMutex_);
  // Secure strings zero their buffers when cleared.
  cpUserName_.clear();
  cpDomain_.clear();
  cpPassword_.clear();
  cpDataKind_ = 0;
}

bool CStartHereLoader::hasCPData() {
  ZTGuard<ZTMutex> guard(&credentialsMutex_);
  return cpDataKind_ != 0 || !cpUserName_.empty() || !cpPassword_.empty();
}

ZTResult CStartHereLoader::isCallerAdministrator() {
  pal::CallerIdentity identity;
  if (!caller(identity)) return ztErrorAt(ZTError::eNotFound, u"CoGetCallContext", ZT_HERE);
  pal::Token token;
  if (!pal::userToken(identity.uid, 0, token)) {
    token.uid = identity.uid;
    token.gid = identity.gid;
  }
  // A member of the administrators who has not elevated holds the group for deny only.
  return pal::adminState(token) == pal::AdminState::Member ? ZTResult(ZTStatus::eYes) : ZTResult(ZTStatus::eNo);
}

pal::HRESULT CStartHereLoader::startSAS() {
  return ztServeIncomingCall(u"CStartHereLoader::startSAS()", [&] {
    if (ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes && ZTProcess::isAdministrator().getCode() != ZTStatus::eYes)
      return pal::hr::E_ACCESSDENIED_;
    const ZTResult admin = isCallerAdministrator();
    if (admin.getCode() != ZTStatus::eYes) {
      if (admin.isError())
        ztLogResultAt(ZTLogLevel::eError, admin, ZT_HERE);
      else
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - caller does not have sufficient privileges",
              u"CStartHereLoader::i_startSAS()");
      return pal::hr::E_ACCESSDENIED_;
    }
    sendSecureAttentionSequence();
    return pal::hr::S_OK_;
  });
}

void CStartHereLoader::sendSecureAttentionSequence() {
  // The secure attention screen belongs to Windows' logon; a Linux console has none to raise.
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no secure attention sequence on this system",
        u"CStartHereLoader::sendSecureAttentionSequence()");
}

// ---- relays ----

void CStartHereLoader::notifyConsoleConnect(int32_t sessionId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CStartHereLoader::notifyConsoleConnect(%d)", sessionId);
  if (sessionId == 0) setPFImplementation(nullptr, -1);
  {
    ZTGuard<ZTMutex> guard(&mutexPF_);
    sessionLogonNotified_ = false;
  }
  listeners_.notifyListeners(&IServiceListenerIpcAdapter::consoleConnect, sessionId);
  // The follow-up of systems whose logon event could come before the console's: a logind
  // session is known with its user when it appears, so the logon event itself always comes.
}

void CStartHereLoader::notifyConsoleDisconnect(int32_t sessionId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s (%d)", u"CStartHereLoader::notifyConsoleDisconnect()", sessionId);
  listeners_.notifyListeners(&IServiceListenerIpcAdapter::consoleDisconnect, sessionId);
}

void CStartHereLoader::notifySessionLogon(int32_t sessionId) {
  CFunctionTrace trace(u"CStartHereLoader::notifySessionLogon()");
  {
    ZTGuard<ZTMutex> guard(&mutexPF_);
    if (sessionLogonNotified_) return;
    sessionLogonNotified_ = true;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s (%u)", u"CStartHereLoader::notifySessionLogon()",
        static_cast<uint32_t>(sessionId));
  listeners_.notifyListeners(&IServiceListenerIpcAdapter::sessionLogon, sessionId);
}

void CStartHereLoader::notifySessionLogoff(int32_t sessionId) {
  // Every relay queued before has run when the log-off is relayed.
  auto empty = std::make_shared<ZTEmptyTask>(0);
  if (!notificationThread_->addTask(empty).isError()) empty->wait(-1);
  notificationThread_->addTask(std::make_shared<CRelayTask>(u"sessionLogoff", [this, sessionId] {
    listeners_.notifyListeners(&IServiceListenerIpcAdapter::sessionLogoff, sessionId);
  }));
  ZTGuard<ZTMutex> guard(&mutexPF_);
  sessionLogonNotified_ = false;
}

void CStartHereLoader::notifySessionLock(int32_t sessionId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CStartHereLoader::notifySessionLock(%d)", sessionId);
}

void CStartHereLoader::notifySessionUnlock(int32_t sessionId) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CStartHereLoader::notifySessionUnlock(%d)", sessionId);
}

void CStartHereLoader::notifyWindowsShutDown() {
  notificationThread_->addTask(std::make_shared<CRelayTask>(
      u"windowsShutDown", [this] { listeners_.notifyListeners(&IServiceListenerIpcAdapter::windowsShutDown); }));
}

void CStartHereLoader::notifyServiceStop() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CStartHereLoader::notifyServiceStop()");
  listeners_.notifyListeners(&IServiceListenerIpcAdapter::serviceStop);
}
