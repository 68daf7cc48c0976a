// CSessionControlPluginBase: the session-control plug-in of one support session, less what only
// the customer's plug-in knows (its authentication, its UI, its session index). It owns the
// plug-in's view of the session: the process's core session, the local participant, the shared
// settings it listens to, one handler per shared command id, the screen-sharing state and the
// feature plug-ins it started.
//
// The derived class calls initCore, joinSession (then authenticates), creates the settings event
// source, calls setupSession once the session is secured; when the session ends it drops the
// event sources before the base's leave, and its destructor calls shutdownCore.
//
// Lock: "CSessionControlPluginBase::_lock" (recursive) guards everything and is held by every
// operation reached from core events or the derived class, except during the core join. Calls
// into the feature plug-ins are made under it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTMutex.h"
#include "sessioncontrol/core/CCoreEventProvider.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/plugin/AppSec.h"
#include "sessioncontrol/plugin/FeaturePluginPorts.h"
#include "sessioncontrol/plugin/SpecialCommands.h"
#include "sessioncontrol/records/SessionRecords.h"

// What the base takes from its process; tests hand in their own.
struct SessionControlEnvironment {
  // The process's core session when empty.
  std::shared_ptr<CCoreSession> core;
  // Finds the feature plug-ins; without one every start answers 2021.
  std::shared_ptr<IFeaturePlugins> plugins;
  // Whether a customer UI can run in this process.
  std::function<bool()> isUIAvailable;
  // The pause between two attempts to start the Host.
  std::function<void(int32_t ms)> sleep;
  // Drives the authentication's waits (the system clock when empty).
  std::shared_ptr<ICoreClock> clock;
};

class CSessionControlPluginBase : public ICoreEventListener, public IHostPortListener {
 public:
  using IdSet = std::set<int32_t>;
  static constexpr int32_t kChatChannel = 22;
  static constexpr int32_t kHostAttempts = 6;

  explicit CSessionControlPluginBase(SessionControlEnvironment environment);
  ~CSessionControlPluginBase() override;
  CSessionControlPluginBase(const CSessionControlPluginBase&) = delete;
  CSessionControlPluginBase& operator=(const CSessionControlPluginBase&) = delete;

  // The reference the event sources and the Host hold; set by the owner after construction.
  void setSelf(const std::weak_ptr<CSessionControlPluginBase>& self) { self_ = self; }

  virtual ZTResult setController(int32_t participant);
  virtual ZTResult setConsoleState(int32_t activeDesktop);
  ZTResult credentialProviderStatusEvent(int32_t status) override;
  virtual void releaseEventProviders();
  virtual ZTResult initCore();
  virtual void shutdownCore();
  virtual ZTResult joinSession(const ZTContainer& parameters);
  virtual ZTResult authenticate() = 0;
  virtual ZTResult setupSession();
  virtual ZTResult chatRequested();
  virtual ZTResult chatTypingStatusUpdated(int32_t participant, const ZTContainer& record);
  // The base's part of leaving: stops presenting or viewing, the user-session plug-ins and chat.
  virtual ZTResult leave();
  virtual ZTResult participantJoined(int32_t participant, const ZTContainer& record);
  virtual ZTResult addCustomer(int32_t participant, const CParticipantInfo& record);
  virtual ZTResult addExpert(int32_t participant, const CExpertInfo& record);
  virtual int32_t getSessionIndex() = 0;
  virtual ZTResult requestScreenSharing(int32_t presenter);
  virtual ZTResult shutdownUserSessionPlugins();
  virtual ZTResult handleSettingUpdate(const CCoreSettingUpdate& update);
  virtual ZTResult handleScreenSharingUpdate(const ZTContainer& record);
  virtual bool isUIConnected() = 0;
  virtual ZTResult dispatchUICommand(int32_t code, const ZTContainer& payload) = 0;
  virtual ZTResult dispatchUICommand(int32_t code) = 0;
  virtual ZTResult dispatchUICommand(int32_t code, int32_t value) = 0;
  virtual ZTResult startHost();
  virtual ZTResult startHost1();

  ZTResult handleCoreEvent(const CCoreEvent& event) override { return handleCoreEvent_(event); }
  virtual ZTResult handleCoreEvent_(const CCoreEvent& event);

  // The handler of a shared command id, or none (logged).
  ICoreEventListener* operator[](int32_t commandId);

  // Feature plug-ins and screen sharing.
  ZTResult startView();
  ZTResult stopPresenting();
  ZTResult stopViewing();
  ZTResult resetScreenSharing();
  ZTResult publishScreenSharingState(const ZTContainer& record);
  ZTResult answerScreenSharingRequest(bool accept);
  ZTResult startScreenSharingAs(int32_t presenter, int32_t requester);
  ZTResult stopScreenSharing();
  ZTResult pauseScreenSharing();
  ZTResult resumeScreenSharing();
  ZTResult startPresenting();
  ZTResult syncInputters();
  ZTResult syncAnnotators();
  ZTResult sendInputTo(int32_t presenter);
  void initAnnotation(const ZTContainer& record);
  ZTResult disableAnnotation();
  ZTResult requestEraseAnnotations();
  ZTResult applyPerformancePreferences();
  ZTResult setPresenterConsoleState(int32_t participant, const ZTContainer& record);
  ZTResult addFileTransferPeer(int32_t participant);
  ZTResult connectFileTransfer(int32_t participant);
  ZTResult connectDiagnostics(int32_t participant, int32_t parameter);
  ZTResult setupChat();
  ZTResult publishChatStatus();
  ZTResult publishChatTypingStatus(int32_t status);
  ZTResult releasePlugin(const ZTString& name);
  ZTResult sendInactivityStatus(int32_t status, int32_t timeLeft);
  ZTResult sendRequestStatus(int32_t commandId, int32_t publisher, int32_t status, const ZTContainer& parameters);

  // The local participant: 2021 before the join set it.
  ZTResult getLocalUser(int32_t& participant);
  int32_t localUser();
  int64_t sessionId();
  ZTContainer screenSharingState();
  std::shared_ptr<CAppSec> appSec() { return appSec_; }
  std::shared_ptr<CCoreSession> core() { return core_; }
  ZTMutex& lock() { return lock_; }

 protected:
  // What received shared commands ask of the derived plug-in; the base's answer success.
  virtual ZTResult handleRequest(int32_t command, int32_t publisher, const ZTContainer& data);
  virtual ZTResult onRequestAnswered(int32_t command, int32_t publisher, int32_t status, const ZTContainer& params);
  virtual ZTResult onRequestTimeout(int32_t command);
  virtual ZTResult onRebootResponse(bool reboot, int32_t publisher);
  virtual ZTResult onRebootResponseTimeout();
  virtual ZTResult onUpgradeToService();
  virtual ZTResult onUpgradeToServiceAnswer(int32_t status);
  virtual ZTResult onSetupUnattended(int32_t requester);
  virtual ZTResult onSetupUnattendedAnswer(const ZTContainer& data);
  virtual ZTResult onBlockScreenPlayback(bool blocked, bool unattendedSetup);
  virtual ZTResult onScreenPlaybackBlocked(bool blocked);
  // Commands 5, 11, 15, 16 and 20.
  virtual ZTResult onCommandTrigger(int32_t commandId);
  // Command 2; command 17 (the base resumes or pauses the viewer's input, or keeps the value).
  virtual ZTResult onCommandFlag(int32_t commandId, bool value);
  // Command 18.
  virtual ZTResult onCommandText(int32_t commandId, const ZTString& value);
  // Commands 9, 10 and 19 (the ones this endpoint publishes).
  virtual ZTResult onCommandData(int32_t commandId, const ZTContainer& data);
  // Command 13: received from a participant, and the answer to this endpoint's own.
  virtual ZTResult onRemoteUICommand(int32_t publisher, const ZTContainer& data);
  virtual ZTResult onRemoteUIAnswer(const ZTContainer& data);
  // Command 12 at the presenter: erases the publisher's annotations.
  ZTResult onEraseAnnotations(int32_t publisher);

  // The settings event source is the derived class's to create.
  void setSettingsEvents(const std::shared_ptr<CCoreEventProvider>& events);
  bool hasSettingsEvents() const { return settingsEvents_ != nullptr; }
  CFireAndForgetRPC* fireAndForget(int32_t commandId);
  FireWithManualResponseRPC* remoteUICommand() { return remoteUI_.get(); }
  RequestCommand* requestCommand() { return request_.get(); }
  RebootResponseCommand* rebootResponseCommand() { return reboot_.get(); }
  UpgradeToServiceCommand* upgradeCommand() { return upgrade_.get(); }
  SetupUnattendedCommand* setupUnattendedCommand() { return setupUnattended_.get(); }
  BlockScreenPlaybackCommand* blockScreenPlaybackCommand() { return block_.get(); }

  CCoreSettingsManager* settings();
  ZTResult getSession(SessionPtr& session);
  ZTResult handleParticipants(const CCoreEvent& event);

  SessionControlEnvironment environment_;
  std::shared_ptr<CCoreSession> core_;
  std::shared_ptr<CCoreEventProvider> sessionEvents_;
  std::shared_ptr<CCoreEventProvider> settingsEvents_;
  std::shared_ptr<CAppSec> appSec_;
  int64_t sessionId_ = 0;
  int32_t _localUser = 0;
  ZTContainer consoleState_;
  ZTContainer screenSharingState_;
  int32_t screenSharingRequester_ = 0;
  IdSet wantedInputters_;
  IdSet currentInputters_;
  IdSet wantedAnnotators_;
  IdSet currentAnnotators_;
  IdSet fileTransferPeers_;
  IdSet diagnosticsPeers_;
  std::map<int32_t, ZTContainer> participantConsoleStates_;
  int32_t performancePreferences_ = 0x800000;
  int32_t viewerPreference_ = 40;
  int32_t annotationColour_ = 255;
  int32_t annotationWindow_ = 0;
  uint8_t unattendedSession_ = 0;
  bool uiStopped_ = false;
  int32_t inputChannelCounter_ = 0;
  bool hostListenerRegistered_ = false;
  bool inputPending_ = false;
  bool pendingInputValue_ = false;
  std::shared_ptr<IHostPort> host_;
  std::shared_ptr<IViewPort> view_;
  std::shared_ptr<IFileTransferPort> fileTransfer_;
  std::shared_ptr<IChatPort> chat_;
  std::shared_ptr<IDiagnosticsPort> diagnostics_;
  ZTMutex lock_;
  std::weak_ptr<CSessionControlPluginBase> self_;

 private:
  void makeHandlers();
  ZTResult registerCommands(const std::vector<int32_t>& ids, int32_t timeoutSeconds);
  ZTResult syncSets(IdSet& wanted, IdSet& current, const std::function<ZTResult(int32_t)>& add,
                    const std::function<ZTResult(int32_t)>& remove);
  bool playbackBlocked();
  ZTResult publishState(int32_t presenter, int32_t requester, int32_t state);
  ZTResult handleInputChannel(const CCoreSettingUpdate& update);
  ZTResult handleLocalScreenSharing(int32_t state, const ZTContainer& record);
  ZTResult handleRemoteScreenSharing(int32_t presenter, int32_t state);

  std::shared_ptr<ISharedCommands> commands_;
  std::map<int32_t, std::shared_ptr<CFireAndForgetRPC>> fireAndForget_;
  std::shared_ptr<RequestCommand> request_;
  std::shared_ptr<RebootResponseCommand> reboot_;
  std::shared_ptr<UpgradeToServiceCommand> upgrade_;
  std::shared_ptr<SetupUnattendedCommand> setupUnattended_;
  std::shared_ptr<BlockScreenPlaybackCommand> block_;
  std::shared_ptr<FireWithManualResponseRPC> remoteUI_;
};
