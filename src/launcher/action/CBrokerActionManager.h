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
};
// Makes the in-session manager for a thread's kept parameters and its index; null on failure.
using InSessionFactory = std::function<std::shared_ptr<IInSessionManager>(const ZTContainer& params, int32_t index)>;

class IInSessionListener {
 public:
  virtual ~IInSessionListener() = default;
  virtual void sessionLeaveEvent(int32_t index) {}
  virtual void sessionErrorEvent(int32_t index, const ZTString& sessionToken, const ZTResult& result) {}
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
  // The unattended-request status 10 ends a waiting approval as removed.
  void unattendedRequestStatus(int32_t status);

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

  const InSessionFactory& inSessionFactory() const { return inSessionFactory_; }

 private:
  void deleteDeadThreads_();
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
