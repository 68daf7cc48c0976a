// CCoreSharedCommandManager: requests that one participant publishes to all participants or to
// chosen ones, answered with statuses. A command travels as the setting "SharedCommand_<id>" (its
// global value for command type 0, the publisher's own value otherwise), a status as the
// responder's own value of "SharedStatus_<id>". Listeners hear kind 10 (a command addressed to
// this participant), 11 (a status of this participant's command) and 12 (this participant's
// command was not removed within its time-out).
//
// A publication counts from the moment its own update comes back (session time); the time-out
// check runs on the core thread about every 500 ms, waiting on the interrupt event between checks.
//
// Locks: "CCoreSharedCommandManager::_lock" before the settings manager's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CCoreSettingsManager.h"

class CCoreSharedCommandManager : public ICoreEventListener,
                                  public std::enable_shared_from_this<CCoreSharedCommandManager> {
 public:
  explicit CCoreSharedCommandManager(const CoreEnvironment& environment);

  // 2021 before init, 2009 for an id registered already.
  ZTResult registerCommand(int32_t commandId, int32_t timeoutSeconds);
  // 2009 for an id published (or pending) already; otherwise the result of the settings write.
  ZTResult publishCommandToAll(int32_t commandId, int32_t commandType, const ZTContainer& arguments);
  ZTResult publishCommandToParticipants(int32_t commandId, int32_t commandType, const ZTContainer& arguments,
                                        const ParticipantSet& participants);
  ZTResult publishCommandToParticipant(int32_t commandId, int32_t commandType, const ZTContainer& arguments,
                                       int32_t participant);
  // 2008 unless a command of that id is owed a status; otherwise the settings write's result.
  ZTResult publishStatus(int32_t commandId, int32_t publisher, const ZTContainer& status);
  // 2008 when the id is not published.
  ZTResult removeCommand(int32_t commandId);
  ZTResult registerListener(const std::shared_ptr<ICoreEventListener>& listener, int32_t& id);
  ZTResult unregisterListener(int32_t id);
  ZTResult init(const std::shared_ptr<CCoreSettingsManager>& settings, int32_t ownId,
                const std::shared_ptr<CCoreSessionManager>& sessionManager,
                const std::shared_ptr<ZTWorkerThread>& coreThread);
  static ZTString getCommandSettingName(int32_t commandId);
  static ZTString getStatusSettingName(int32_t commandId);
  ZTResult leave();

  // The updates of the command and status settings.
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  // One pass of the time-out check.
  ZTResult checkTimeouts();

 private:
  struct Registration {
    int32_t commandListener = 0;
    int32_t statusListener = 0;
    int32_t timeoutSeconds = 0;
  };

  ZTResult publish(int32_t commandId, int32_t commandType, const ZTContainer& arguments, const ZTContainer& recipients);
  ZTResult writeCommand(int32_t commandId, int32_t commandType, const ZTContainer& record);
  ZTResult handleCommand(const CCoreSettingUpdate& update);
  ZTResult handleStatus(const CCoreSettingUpdate& update);
  bool isRecipient(const ZTContainer& recipients);
  // Queues the next link of the time-out chain on the core thread.
  ZTResult queueCheck(const std::shared_ptr<ZTWorkerThread>& thread);
  // The continue callback: 1 after a 500 ms wait that timed out, 2 once interrupted.
  int32_t waitForNextCheck();

  CoreEnvironment environment_;
  std::shared_ptr<CCoreSettingsManager> settings_;
  std::shared_ptr<CCoreSessionManager> sessionManager_;
  int32_t ownId_ = 0;
  std::shared_ptr<ZTWorkerThread> coreThread_;
  bool initialised_ = false;
  std::map<int32_t, Registration> registered_;
  std::map<int32_t, int64_t> published_;
  // Commands written whose own update has not come yet, with the statuses that came first: the
  // updates of the two settings reach this manager on the pool, in no fixed order.
  std::map<int32_t, std::vector<CCoreSettingUpdate>> unseen_;
  std::map<int32_t, int32_t> owed_;
  std::map<int32_t, std::pair<int32_t, ZTContainer>> pending_;
  ZTEvent interrupt_;
  CoreListeners listeners_;
  ZTMutex lock_;
};
