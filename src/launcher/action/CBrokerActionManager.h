// The launcher's session slot and its broker-action threads. Each accepted action gets a thread
// that runs the action's matchmaking and, once a session is joined, the in-session manager until
// the session-control plug-in stops. The customer launcher has the single slot 0; an unattended
// setup runs beside it on a thread of its own (index 9). The manager relays every outcome to the
// launcher plug-in and waits for all its threads when it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/matchmaking/BrokerActionListener.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"

class CAction;
class CBrokerActionThread;

// The in-session manager of a joined session, as its broker-action thread drives it.
class IInSessionManager {
 public:
  virtual ~IInSessionManager() = default;
  // Returns when the session-control plug-in has stopped.
  virtual ZTResult sessionJoined(const ZTContainer& joinReply) = 0;
  virtual ZTResultCode canExit(bool force) = 0;
  // The launcher's relays to the session-control plug-in; 2021 while none is held.
  virtual ZTResult relayCommand(int32_t id) { return ZTError::ePreconditionFailed; }
  virtual ZTResult relayCommand(int32_t id, const ZTContainer& value) { return ZTError::ePreconditionFailed; }
  virtual ZTResult relayCommand(int32_t id, bool value) { return ZTError::ePreconditionFailed; }
  virtual ZTResult relayQuery(int32_t id, const ZTContainer& in, ZTContainer& out) { return ZTError::ePreconditionFailed; }
};
// Makes the in-session manager for a thread's kept parameters and its index; null on failure.
using InSessionFactory = std::function<std::shared_ptr<IInSessionManager>(const ZTContainer& params, int32_t index)>;

// What an in-session manager reports of its session; every event is a no-op unless replaced.
class IInSessionListener {
 public:
  virtual ~IInSessionListener() = default;
  virtual void sessionLeaveEvent(int32_t index) {}
  virtual void sessionErrorEvent(int32_t index, const ZTString& sessionToken, const ZTResult& result) {}
  virtual void sessionPluginStartedEvent(int32_t index) {}
  virtual void sessionPluginStoppedEvent(int32_t index) {}
  virtual void setRejoinSecretEvent(const ZTContainer& secret) {}
  virtual void activateChat(int32_t value) {}
  virtual void appleQuitEvent() {}
  virtual void stopUiEvent() {}
  virtual void settingsUpdateEvent(const ZTContainer& settings) {}
  virtual void sessionEndedEvent() {}
  virtual void endpointSecurityEvent(int32_t value) {}
  virtual void rebootEvent(const ZTContainer& record) {}
  virtual void wrongUserCheckEvent(bool value) {}
  virtual void credentialsInvalidEvent() {}
  virtual void setupUnattendedEvent(const ZTContainer& expert) {}
  virtual void screenPlaybackBlockedEvent(bool value) {}
  virtual void expertUIEvent(const ZTContainer& request) {}
  virtual void cancelUnattendedSetupRequestEvent() {}
  virtual void cancelPasswordPrivacyUpdateEvent() {}
};

class CBrokerActionManager final : public IBrokerActionListener, public IInSessionListener {
 public:
  static constexpr int32_t kSessionSlot = 0;
  static constexpr int32_t kSetupIndex = 9;

  CBrokerActionManager();
  ~CBrokerActionManager() override;
  CBrokerActionManager(const CBrokerActionManager&) = delete;
  CBrokerActionManager& operator=(const CBrokerActionManager&) = delete;

  void setBrokerActionListener(IBrokerActionListener* listener) { brokerActionListener_ = listener; }
  void setInSessionListener(IInSessionListener* listener) { inSessionListener_ = listener; }
  void setThreadDyingListener(std::function<void(int32_t)> listener) { dyingListener_ = std::move(listener); }
  void setOwnerWnd(int32_t wnd) { ownerWnd_ = wnd; }
  void setUIClient(const std::shared_ptr<IUICustomerLauncher>& ui) { ui_ = ui; }
  void setInSessionFactory(InSessionFactory factory) { inSessionFactory_ = std::move(factory); }
  void setFlowClock(const std::shared_ptr<FlowClock>& clock) { clock_ = clock; }

  // False when the kind has no thread or its slot (or the setup thread) is taken.
  bool performAction(const std::shared_ptr<CAction>& action, const ZTString& bat, const ZTContainer& params);
  void brokerActionThreadDying(int32_t index);
  ZTResultCode canExit(bool force);

  int32_t sessionCount();
  int32_t openSessionCount();
  bool anyClosing();
  bool inSession();
  bool joining();
  // Aborts every running flow, the setup thread's too.
  void abortFlows(int32_t cancelValue);
  // The notices to the running sessions: each goes, under the lock, to every slot whose session
  // runs, as its session-control command.
  // The status notice (19 with "Status" and "ExpertKey"); a slot still in its flow takes status 10
  // as the end of a waiting approval (removed).
  void unattendedRequestStatus(int32_t status, int64_t expertKey = -1);
  // The status-record notice (18).
  void statusRecordNotice(const ZTContainer& record);
  // A setup in progress (15 with the setup flag) or ended (16).
  void setupInProgressNotice(bool on, bool flag);
  // The UI-started notice (6, else 7) and the reboot notice (11 under way, else 12).
  void uiStartedNotice(bool started);
  void rebootNotice(bool underWay);
  // The expert's prompt of a setup in a session (20); the first failure answers, and 2021 when no
  // session runs to carry it.
  ZTResult remoteUINotice(const ZTContainer& record);
  // Asks session control of the first slot whose session runs to leave it (4); 2001 without one.
  ZTResult endSession();

  ZTEvent& allSessionsClosed() { return evAllSessionsClosed_; }
  ZTEvent& setupUnattendedClosed() { return evSetupUnattendedClosed_; }

  void sessionJoinedEvent(const ZTContainer& joinReply) override;
  void sessionJoinErrorEvent(const ZTContainer& reply) override;
  void wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& versionInfo) override;
  void unattendedSetupEvent(const ZTContainer& record) override;
  void unattendedRemovedEvent(const ZTContainer& record) override;
  void actionCancelledEvent(int32_t code) override;
  void actionEndedEvent(int32_t actionKind) override;
  void sessionLeaveEvent(int32_t index) override;
  void sessionErrorEvent(int32_t index, const ZTString& sessionToken, const ZTResult& result) override;
  // The rest of the session's events go to the launcher unchanged.
  void sessionPluginStartedEvent(int32_t index) override { relay_([&](IInSessionListener& l) { l.sessionPluginStartedEvent(index); }); }
  void sessionPluginStoppedEvent(int32_t index) override { relay_([&](IInSessionListener& l) { l.sessionPluginStoppedEvent(index); }); }
  void setRejoinSecretEvent(const ZTContainer& c) override { relay_([&](IInSessionListener& l) { l.setRejoinSecretEvent(c); }); }
  void activateChat(int32_t v) override { relay_([&](IInSessionListener& l) { l.activateChat(v); }); }
  void appleQuitEvent() override { relay_([](IInSessionListener& l) { l.appleQuitEvent(); }); }
  void stopUiEvent() override { relay_([](IInSessionListener& l) { l.stopUiEvent(); }); }
  void settingsUpdateEvent(const ZTContainer& c) override { relay_([&](IInSessionListener& l) { l.settingsUpdateEvent(c); }); }
  void sessionEndedEvent() override { relay_([](IInSessionListener& l) { l.sessionEndedEvent(); }); }
  void endpointSecurityEvent(int32_t v) override { relay_([&](IInSessionListener& l) { l.endpointSecurityEvent(v); }); }
  void rebootEvent(const ZTContainer& c) override { relay_([&](IInSessionListener& l) { l.rebootEvent(c); }); }
  void wrongUserCheckEvent(bool v) override { relay_([&](IInSessionListener& l) { l.wrongUserCheckEvent(v); }); }
  void credentialsInvalidEvent() override { relay_([](IInSessionListener& l) { l.credentialsInvalidEvent(); }); }
  void setupUnattendedEvent(const ZTContainer& c) override { relay_([&](IInSessionListener& l) { l.setupUnattendedEvent(c); }); }
  void screenPlaybackBlockedEvent(bool v) override { relay_([&](IInSessionListener& l) { l.screenPlaybackBlockedEvent(v); }); }
  void expertUIEvent(const ZTContainer& c) override { relay_([&](IInSessionListener& l) { l.expertUIEvent(c); }); }
  void cancelUnattendedSetupRequestEvent() override { relay_([](IInSessionListener& l) { l.cancelUnattendedSetupRequestEvent(); }); }
  void cancelPasswordPrivacyUpdateEvent() override { relay_([](IInSessionListener& l) { l.cancelPasswordPrivacyUpdateEvent(); }); }

  // The in-session manager of a slot while its session runs (null otherwise), for the launcher's relays.
  std::shared_ptr<IInSessionManager> sessionManager(int32_t index);

  const InSessionFactory& inSessionFactory() const { return inSessionFactory_; }

 private:
  template <class F>
  void relay_(F&& f) {
    if (inSessionListener_) f(*inSessionListener_);
  }
  void deleteDeadThreads_();
  // `send` on the in-session manager of every slot that has one; the first failure answers, and
  // 2021 when no slot has one.
  ZTResult toSessions_(const std::function<ZTResult(IInSessionManager&)>& send);
  void startThread_(CBrokerActionThread* thread, const ZTString& bat);

  ZTCriticalSection lock_;
  std::vector<CBrokerActionThread*> slots_;
  CBrokerActionThread* setupThread_ = nullptr;
  std::list<CBrokerActionThread*> dead_;
  ZTEvent evAllSessionsClosed_{u"CBrokerActionManager::_evAllSessionsClosed"};
  ZTEvent evSetupUnattendedClosed_{u"CBrokerActionManager::_evSetupUnattendedClosed"};
  IBrokerActionListener* brokerActionListener_ = nullptr;
  IInSessionListener* inSessionListener_ = nullptr;
  std::function<void(int32_t)> dyingListener_;
  int32_t ownerWnd_ = 0;
  std::shared_ptr<IUICustomerLauncher> ui_;
  InSessionFactory inSessionFactory_;
  std::shared_ptr<FlowClock> clock_;
};
