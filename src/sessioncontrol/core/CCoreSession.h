// CCoreSession: the root of the session-control core, one per process. It owns the five managers
// (session, participants, groups, settings, shared commands) and the core thread on which the
// shared commands' time-out check and the settings' replays run. init builds them in a fixed
// order; the session manager's join hands over the joined session (onSessionJoined: groups and
// participants) and the secured one (onSessionSecured: settings, then shared commands); leave
// stops the managers in a fixed order and the core thread last.
//
// No lock of its own: init runs on the plug-in's thread before any other thread reaches the core,
// and the fields are only read afterwards.
#pragma once

#include <memory>

#include "runtime/threads/ZTWorkerThread.h"
#include "sessioncontrol/core/CCoreGroupsManager.h"
#include "sessioncontrol/core/CCoreParticipantManager.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"
#include "sessioncontrol/core/CCoreSharedCommandManager.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/ICoreSessionCallback.h"

class CCoreEventProvider;

// Makes the core's parts; a maker that answers none makes init fail with 2004.
class CCoreSessionFactory {
 public:
  virtual ~CCoreSessionFactory() = default;
  virtual std::shared_ptr<CCoreSessionManager> makeSessionManager(const CoreEnvironment& environment);
  virtual std::shared_ptr<CCoreParticipantManager> makeParticipantManager(const CoreEnvironment& environment);
  virtual std::shared_ptr<CCoreGroupsManager> makeGroupsManager(const CoreEnvironment& environment);
  virtual std::shared_ptr<CCoreSettingsManager> makeSettingsManager(const CoreEnvironment& environment);
  virtual std::shared_ptr<CCoreSharedCommandManager> makeSharedCommandManager(const CoreEnvironment& environment);
  virtual std::shared_ptr<ZTWorkerThread> makeCoreThread();
};

class CCoreSession : public ICoreSessionCallback {
 public:
  // The process's core session, made (uninitialised) on the first call.
  static CCoreSession& getInstance();

  explicit CCoreSession(CoreEnvironment environment, std::shared_ptr<CCoreSessionFactory> factory = nullptr);
  ~CCoreSession() override;
  CCoreSession(const CCoreSession&) = delete;
  CCoreSession& operator=(const CCoreSession&) = delete;

  // 2004 at the failing step's location when a manager or the thread cannot be made.
  virtual ZTResult init();
  // Every step runs; the first error gives the code, later ones are appended.
  virtual ZTResult leave();
  virtual bool isInitialised() const { return initialised_; }
  // Each before init is a caller error.
  virtual std::shared_ptr<CCoreSessionManager> getSessionManager();
  virtual std::shared_ptr<CCoreParticipantManager> getParticipantManager();
  virtual std::shared_ptr<CCoreGroupsManager> getGroupsManager();
  virtual std::shared_ptr<CCoreSettingsManager> getSettingsManager();
  virtual std::shared_ptr<CCoreSharedCommandManager> getSharedCommandManager();
  // A new provider that keeps the consumer by weak reference.
  virtual ZTResult createEventProvider(const std::shared_ptr<ICoreEventListener>& consumer,
                                       std::shared_ptr<CCoreEventProvider>& provider);

  ZTResult onSessionJoined(const std::shared_ptr<comm::mcapi::IMSession>& session) override;
  ZTResult onSessionSecured(const std::shared_ptr<comm::mcapi::IMSession>& session) override;

 private:
  CoreEnvironment environment_;
  std::shared_ptr<CCoreSessionFactory> factory_;
  std::shared_ptr<CCoreSessionManager> sessionManager_;
  std::shared_ptr<CCoreParticipantManager> participantManager_;
  std::shared_ptr<CCoreGroupsManager> groupsManager_;
  std::shared_ptr<CCoreSettingsManager> settingsManager_;
  std::shared_ptr<CCoreSharedCommandManager> sharedCommandManager_;
  std::shared_ptr<ZTWorkerThread> coreThread_;
  bool initialised_ = false;
};
