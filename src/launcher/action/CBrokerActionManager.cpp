#include "launcher/action/CBrokerActionManager.h"

#include "launcher/action/CAction.h"
#include "launcher/matchmaking/CMatchMakingManager.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"

#include <mutex>

// One action's thread: its matchmaking, then the joined session until its plug-in stops.
class CBrokerActionThread final : public ZTThread, public IBrokerActionListener {
 public:
  CBrokerActionThread(int32_t index, std::shared_ptr<CAction> action, const ZTContainer& params)
      : ZTThread(u"BrokerActionThread", ZTComMode::eMultiThreaded),
        index_(index),
        action_(std::move(action)),
        params_(params),
        matchMaking_(std::make_shared<CMatchMakingManager>(index)) {
    params_.getBool(u"UnattendedSession", unattended_);
  }
  ~CBrokerActionThread() override {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CBrokerActionThread::~CBrokerActionThread()");
    join(-1, false, false);
    inSession_.reset();
  }

  void configure(CBrokerActionManager* manager, int32_t ownerWnd, const std::shared_ptr<IUICustomerLauncher>& ui,
                 const ZTString& bat, const std::shared_ptr<FlowClock>& clock) {
    manager_ = manager;
    matchMaking_->setListener(this);
    matchMaking_->setBAT(bat);
    matchMaking_->setOwnerWnd(ownerWnd);
    matchMaking_->setUIClient(ui);
    if (clock) matchMaking_->setClock(clock);
    matchMaking_->setAction(action_);
  }
  void detach() { manager_ = nullptr; }

  ZTResult run() override;

  // Ends a running flow too, so that the thread can be joined.
  void shutdown() { matchMaking_->shutdown(); }
  void abortFlow(int32_t cancelValue) { matchMaking_->abortFlow(cancelValue); }
  void notifyMatchMakingEvent(int32_t event) { matchMaking_->notifyMatchMakingEvent(event); }

  bool closing() const { return closing_; }
  void markClosing() { closing_ = true; }
  bool joined() const { return joined_; }
  std::shared_ptr<IInSessionManager> inSession() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return inSession_;
  }

  void sessionJoinedEvent(const ZTContainer& joinReply) override {
    if (manager_) manager_->sessionJoinedEvent(joinReply);
    joinReply_ = joinReply;
    joined_ = true;
    evOutcome_.set();
  }
  void sessionJoinErrorEvent(const ZTContainer& reply) override {
    if (manager_) manager_->sessionJoinErrorEvent(reply);
    joined_ = false;
    evOutcome_.set();
  }
  void actionEndedEvent(int32_t kind) override {
    if (manager_) manager_->actionEndedEvent(kind);
    evOutcome_.set();
  }
  void wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& info) override {
    if (manager_) manager_->wrongBuildEvent(action, info);
  }
  void unattendedSetupEvent(const ZTContainer& record) override {
    if (manager_) manager_->unattendedSetupEvent(record);
  }
  void unattendedRemovedEvent(const ZTContainer& record) override {
    if (manager_) manager_->unattendedRemovedEvent(record);
  }
  void actionCancelledEvent(int32_t code) override {
    if (manager_) manager_->actionCancelledEvent(code);
  }

 private:
  int32_t index_;
  std::shared_ptr<CAction> action_;
  ZTContainer params_;
  bool unattended_ = false;
  CBrokerActionManager* manager_ = nullptr;
  std::shared_ptr<CMatchMakingManager> matchMaking_;
  std::mutex sessionMutex_;  // the launcher's relays read the manager while the thread sets it
  std::shared_ptr<IInSessionManager> inSession_;
  std::atomic<bool> joined_{false};
  std::atomic<bool> closing_{false};
  ZTContainer joinReply_;
  ZTEvent evOutcome_{u"CInSessionManager::_evPluginStopped"};
};

ZTResult CBrokerActionThread::run() {
  static const char16_t kOp[] = u"CBrokerActionThread::run()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - sessionIndex=%d", kOp, index_);
  matchMaking_->performAction();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - waiting for _evMatchMakingResponse...", kOp);
  evOutcome_.wait(-1);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - done waiting.", kOp);
  if (joined_) {
    const InSessionFactory* factory = manager_ ? &manager_->inSessionFactory() : nullptr;
    std::shared_ptr<IInSessionManager> made = factory && *factory ? (*factory)(params_, index_) : nullptr;
    {
      std::lock_guard<std::mutex> lock(sessionMutex_);
      inSession_ = made;
    }
    if (!made) {
      // The slot is given back all the same, or no later action could have it.
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - no in-session manager for session %d", kOp, index_);
    } else {
      const ZTResult result = made->sessionJoined(joinReply_);
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - %d returned from sessionJoined", kOp, result.getCode());
    }
  }
  if (manager_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - calling brokerActionThreadDying sessionIndex %d", kOp, index_);
    manager_->brokerActionThreadDying(index_);
  }
  return inSession() || !joined_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

CBrokerActionManager::CBrokerActionManager() : slots_(1, nullptr) {
  evAllSessionsClosed_.set();
  evSetupUnattendedClosed_.set();
}

CBrokerActionManager::~CBrokerActionManager() {
  static const char16_t kOp[] = u"CBrokerActionManager::~CBrokerActionManager()";
  CBrokerActionThread* setup = nullptr;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    setup = setupThread_;
  }
  if (setup) {
    setup->shutdown();
    evSetupUnattendedClosed_.wait(-1);
  }
  bool occupied = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    for (CBrokerActionThread* thread : slots_) {
      if (!thread) continue;
      thread->shutdown();
      occupied = true;
    }
  }
  if (occupied) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Still sessions running. Waiting for _evAllSessionsClosed...",
          kOp);
    evAllSessionsClosed_.wait(-1);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Done waiting.", kOp);
  }
  ZTGuard<ZTCriticalSection> guard(&lock_);
  deleteDeadThreads_();
}

void CBrokerActionManager::deleteDeadThreads_() {
  for (CBrokerActionThread* thread : dead_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - deleting dead in-session thread.",
          u"CBrokerActionManager::performAction()");
    thread->detach();
    delete thread;
  }
  dead_.clear();
}

void CBrokerActionManager::startThread_(CBrokerActionThread* thread, const ZTString& bat) {
  thread->configure(this, ownerWnd_, ui_, bat, clock_);
  thread->start();
}

bool CBrokerActionManager::performAction(const std::shared_ptr<CAction>& action, const ZTString& bat,
                                         const ZTContainer& params) {
  static const char16_t kOp[] = u"CBrokerActionManager::performAction()";
  if (!action) return false;
  ZTGuard<ZTCriticalSection> guard(&lock_);
  deleteDeadThreads_();
  if (action->isUnattendedSetupKind()) {
    if (setupThread_) return false;
    evSetupUnattendedClosed_.wait(0);
    setupThread_ = new CBrokerActionThread(kSetupIndex, action, params);
    startThread_(setupThread_, bat);
    return true;
  }
  if (!action->isSessionKind()) return false;
  for (size_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index]) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u">>> %s - Found available slot [%d]. <<<", kOp,
          static_cast<int32_t>(index));
    evAllSessionsClosed_.wait(0);
    slots_[index] = new CBrokerActionThread(static_cast<int32_t>(index), action, params);
    startThread_(slots_[index], bat);
    return true;
  }
  return false;
}

void CBrokerActionManager::brokerActionThreadDying(int32_t index) {
  static const char16_t kOp[] = u"CBrokerActionManager::brokerActionThreadDying()";
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (index == kSetupIndex) {
      if (setupThread_) dead_.push_back(setupThread_);
      setupThread_ = nullptr;
      evSetupUnattendedClosed_.set();
    } else if (index >= 0 && index < static_cast<int32_t>(slots_.size()) && slots_[index]) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - adding thread %d to deadThreadList", kOp, index);
      dead_.push_back(slots_[index]);
      slots_[index] = nullptr;
    } else {
      return;
    }
    bool anyLeft = false;
    for (CBrokerActionThread* thread : slots_) anyLeft = anyLeft || thread;
    if (!anyLeft) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - All sessions shut down. Signalling _evAllSessionsClosed.",
            kOp);
      evAllSessionsClosed_.set();
    }
  }
  if (dyingListener_) dyingListener_(index);
}

ZTResultCode CBrokerActionManager::canExit(bool force) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (size_t index = 0; index < slots_.size(); ++index) {
    CBrokerActionThread* thread = slots_[index];
    if (!thread || thread->closing()) continue;
    std::shared_ptr<IInSessionManager> session = thread->inSession();
    if (!session || session->canExit(force) == ZTStatus::eNo) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s = Cannot exit session for session [index=%d].",
            u"CBrokerActionManager::canExit()", static_cast<int32_t>(index));
      return ZTStatus::eNo;
    }
  }
  if (setupThread_) {
    std::shared_ptr<IInSessionManager> session = setupThread_->inSession();
    if (session && session->canExit(force) == ZTStatus::eNo) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s = Cannot exit setup unattended thread",
            u"CBrokerActionManagerCustomer::canExit()");
      return ZTStatus::eNo;
    }
  }
  return ZTStatus::eYes;
}

int32_t CBrokerActionManager::sessionCount() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  int32_t count = 0;
  for (CBrokerActionThread* thread : slots_) count += thread ? 1 : 0;
  return count;
}

int32_t CBrokerActionManager::openSessionCount() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  int32_t count = 0;
  for (CBrokerActionThread* thread : slots_) count += thread && !thread->closing() ? 1 : 0;
  return count;
}

bool CBrokerActionManager::anyClosing() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (CBrokerActionThread* thread : slots_)
    if (thread && thread->closing()) return true;
  return false;
}

bool CBrokerActionManager::inSession() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (CBrokerActionThread* thread : slots_)
    if (thread && !thread->closing() && thread->inSession()) return true;
  return false;
}

bool CBrokerActionManager::joining() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (CBrokerActionThread* thread : slots_)
    if (thread && !thread->closing() && thread->joined() && !thread->inSession()) return true;
  return false;
}

void CBrokerActionManager::abortFlows(int32_t cancelValue) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  for (CBrokerActionThread* thread : slots_)
    if (thread) thread->abortFlow(cancelValue);
  if (setupThread_) setupThread_->abortFlow(cancelValue);
}

void CBrokerActionManager::unattendedRequestStatus(int32_t status, int64_t expertKey) {
  ZTContainer notice;
  notice.setInt32(u"Status", status);
  notice.setInt64(u"ExpertKey", expertKey);
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    for (CBrokerActionThread* thread : slots_)
      if (thread && !thread->inSession() && status == 10) thread->notifyMatchMakingEvent(1);
  }
  toSessions_([&](IInSessionManager& s) { return s.relayCommand(19, notice); });
}

// The sessions are called outside the lock: session control may be inside a call of its own that
// reports back through this manager (a leave during its authentication) and waits for the lock.
ZTResult CBrokerActionManager::toSessions_(const std::function<ZTResult(IInSessionManager&)>& send) {
  std::vector<std::shared_ptr<IInSessionManager>> sessions;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    for (CBrokerActionThread* thread : slots_)
      if (std::shared_ptr<IInSessionManager> session = thread ? thread->inSession() : nullptr) sessions.push_back(session);
  }
  ZTResult answer(ZTError::ePreconditionFailed);
  for (size_t i = 0; i < sessions.size(); ++i) {
    const ZTResult r = send(*sessions[i]);
    if (i == 0 || (r.isError() && !answer.isError())) answer = r;
  }
  return answer;
}

void CBrokerActionManager::statusRecordNotice(const ZTContainer& record) {
  toSessions_([&](IInSessionManager& s) { return s.relayCommand(18, record); });
}

void CBrokerActionManager::setupInProgressNotice(bool on, bool flag) {
  toSessions_([&](IInSessionManager& s) { return on ? s.relayCommand(15, flag) : s.relayCommand(16); });
}

// Without a console session of its own here, a UI that is not started means the logon screen.
void CBrokerActionManager::uiStartedNotice(bool started) {
  toSessions_([&](IInSessionManager& s) { return s.relayCommand(started ? 6 : 7); });
}

void CBrokerActionManager::rebootNotice(bool underWay) {
  toSessions_([&](IInSessionManager& s) { return s.relayCommand(underWay ? 11 : 12); });
}

ZTResult CBrokerActionManager::remoteUINotice(const ZTContainer& record) {
  const ZTResult r = toSessions_([&](IInSessionManager& s) { return s.relayCommand(20, record); });
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return r;
}

ZTResult CBrokerActionManager::endSession() {
  std::shared_ptr<IInSessionManager> session;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    for (CBrokerActionThread* thread : slots_) {
      session = thread ? thread->inSession() : nullptr;
      if (session) break;
    }
  }
  return session ? session->relayCommand(4) : ZTResult(ZTError::eSomeError);
}

namespace {

void logEvent(const char16_t* name) { ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", name); }

}  // namespace

void CBrokerActionManager::sessionJoinedEvent(const ZTContainer& joinReply) {
  logEvent(u"CBrokerActionManager::sessionJoinedEvent()");
  if (brokerActionListener_) brokerActionListener_->sessionJoinedEvent(joinReply);
}

void CBrokerActionManager::sessionJoinErrorEvent(const ZTContainer& reply) {
  logEvent(u"CBrokerActionManager::sessionJoinErrorEvent()");
  if (brokerActionListener_) brokerActionListener_->sessionJoinErrorEvent(reply);
}

void CBrokerActionManager::wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& versionInfo) {
  logEvent(u"CBrokerActionManager::wrongBuildEvent()");
  if (brokerActionListener_) brokerActionListener_->wrongBuildEvent(action, versionInfo);
}

void CBrokerActionManager::unattendedSetupEvent(const ZTContainer& record) {
  logEvent(u"CBrokerActionManager::unattendedSetupEvent()");
  if (brokerActionListener_) brokerActionListener_->unattendedSetupEvent(record);
}

void CBrokerActionManager::unattendedRemovedEvent(const ZTContainer& record) {
  logEvent(u"CBrokerActionManager::unattendedRemovedEvent()");
  if (brokerActionListener_) brokerActionListener_->unattendedRemovedEvent(record);
}

void CBrokerActionManager::actionCancelledEvent(int32_t code) {
  logEvent(u"CBrokerActionManager::actionCancelledEvent()");
  if (brokerActionListener_) brokerActionListener_->actionCancelledEvent(code);
}

void CBrokerActionManager::actionEndedEvent(int32_t actionKind) {
  logEvent(u"CBrokerActionManager::actionEndedEvent()");
  if (brokerActionListener_) brokerActionListener_->actionEndedEvent(actionKind);
}

void CBrokerActionManager::sessionLeaveEvent(int32_t index) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - sessionIndex=%d)", u"CBrokerActionManager::sessionLeaveEvent()",
        index);
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (index >= 0 && index < static_cast<int32_t>(slots_.size()) && slots_[index]) slots_[index]->markClosing();
  }
  if (inSessionListener_) inSessionListener_->sessionLeaveEvent(index);
}

void CBrokerActionManager::sessionErrorEvent(int32_t index, const ZTString& sessionToken, const ZTResult& result) {
  logEvent(u"CBrokerActionManager::sessionErrorEvent()");
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (index >= 0 && index < static_cast<int32_t>(slots_.size()) && slots_[index]) slots_[index]->markClosing();
  }
  if (inSessionListener_) inSessionListener_->sessionErrorEvent(index, sessionToken, result);
}

std::shared_ptr<IInSessionManager> CBrokerActionManager::sessionManager(int32_t index) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (index < 0 || index >= static_cast<int32_t>(slots_.size()) || !slots_[index]) return nullptr;
  return slots_[index]->inSession();
}
