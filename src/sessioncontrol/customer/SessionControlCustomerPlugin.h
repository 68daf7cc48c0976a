// CSessionControlCustomerPlugin: the customer's session-control plug-in SESSIONCONTROLCUSTOMER.
// The launcher drives it with numbered commands (1 start the core, 2 start parameters, 3 join,
// authenticate and set up, 4 leave, ...), asks it two queries and hears its events; the plug-in
// joins through the base, authenticates end to end through CAppSec, publishes the customer's
// settings, starts the customer UI, the clipboard and screen sharing, answers the expert's shared
// commands, watches for an idle session and leaves in order.
//
// Threads: commands, queries and core events take the base lock for their whole run. Core events
// reach the plug-in through a queue of its own (one worker thread), never on the core's pool
// threads: command 3 holds the base lock while it authenticates, and a pool thread blocked on
// that lock would be missing for the deliveries the authentication waits for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/threads/ZTWorkerThread.h"
#include "sessioncontrol/customer/CustomerPorts.h"
#include "sessioncontrol/plugin/SessionControlThreadBase.h"
#include "sessioncontrol/plugin/ZTActivityMonitorEx.h"

inline constexpr const char16_t* kSessionControlCustomerPluginName = u"SESSIONCONTROLCUSTOMER";

struct CustomerEnvironment {
  SessionControlEnvironment base;
  std::shared_ptr<ICustomerPlugins> plugins;
  CustomerPlatform platform;
};

class CSessionControlCustomerPlugin : public CSessionControlPluginBase,
                                      public ICustomerUIListener,
                                      public IClipboardPortListener,
                                      public IActivityMonitorListener {
 public:
  static std::shared_ptr<CSessionControlCustomerPlugin> create(CustomerEnvironment environment);
  ~CSessionControlCustomerPlugin() override;

  // The launcher's commands and queries; unused overloads and unknown ids answer 2016.
  ZTResult dispatchCommand(int32_t id, const ZTContainer& value);
  ZTResult dispatchCommand(int32_t id, bool value);
  ZTResult dispatchCommand(int32_t id, int32_t value);
  ZTResult dispatchCommand(int32_t id);
  ZTResult dispatchCommand(int32_t id, int64_t value);
  ZTResult dispatchQuery(int32_t id, int32_t argument, ZTContainer& out);
  ZTResult dispatchQuery(int32_t id, int32_t& out);
  ZTResult stopListening();
  // 2021 for none, 2009 for one registered already.
  ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerEvents>& listener);
  ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerEvents>& listener);

  // Base operations the customer replaces.
  ZTResult credentialProviderStatusEvent(int32_t status) override;
  void releaseEventProviders() override { stopListening(); }
  ZTResult joinSession(const ZTContainer& parameters) override;
  ZTResult authenticate() override;
  ZTResult setupSession() override;
  ZTResult chatRequested() override;
  ZTResult leave() override;
  ZTResult addCustomer(int32_t participant, const CParticipantInfo& record) override;
  ZTResult addExpert(int32_t participant, const CExpertInfo& record) override;
  int32_t getSessionIndex() override { return 0; }
  ZTResult shutdownUserSessionPlugins() override;
  ZTResult handleSettingUpdate(const CCoreSettingUpdate& update) override;
  ZTResult handleScreenSharingUpdate(const ZTContainer& record) override;
  bool isUIConnected() override { return uiCustomer_ != nullptr; }
  ZTResult dispatchUICommand(int32_t code, const ZTContainer& payload) override;
  ZTResult dispatchUICommand(int32_t code) override;
  ZTResult dispatchUICommand(int32_t code, int32_t value) override;
  ZTResult startHost() override;
  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  ZTResult handleCoreEvent_(const CCoreEvent& event) override;

  // The customer UI's events.
  ZTResult screenSharingRequestResponseEvent(bool accept) override { return answerScreenSharingRequest(accept); }
  ZTResult initAnnotationEvent(const ZTContainer& info) override;
  ZTResult stopScreenSharingEvent() override { return stopScreenSharing(); }
  ZTResult pauseScreenSharingEvent() override { return pauseScreenSharing(); }
  ZTResult resumeScreenSharingEvent() override { return resumeScreenSharing(); }
  ZTResult startAnnotatingEvent() override { return ZTError::eNoError; }
  ZTResult stopAnnotatingEvent() override { return disableAnnotation(); }
  ZTResult clearAnnotationsEvent() override { return requestEraseAnnotations(); }
  ZTResult requestChatEvent() override { return publishChatStatus(); }
  ZTResult typeStatusChangedEvent(int32_t status) override { return publishChatTypingStatus(status); }
  ZTResult requestFileTransferEvent(int32_t participant) override { return addFileTransferPeer(participant); }
  ZTResult rebootRequestResponseEvent(bool accept) override { return rebootRequestResponse(accept); }
  ZTResult closeEvent() override;
  ZTResult appleQuitEvent() override;

  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override;
  void handleEvent(const ActivityMonitorEvent& event) override;

  // The customer's own behaviours.
  ZTResult init(const ZTContainer& parameters);
  ZTResult startUI();
  ZTResult stopUI();
  ZTResult enableUI();
  ZTResult disableUI();
  ZTResult handleUserDesktop();
  ZTResult handleLogonScreen();
  ZTResult handleConsoleConnect();
  ZTResult handleConsoleDisconnect();
  ZTResult rebootRequestResponse(bool accept);
  // Shared command 18: logs on to Windows with the credentials saved under the expert's key.
  ZTResult onLoginWithSavedCredentials(const ZTString& key);
  ZTResult handleReconnectInfo();
  ZTResult setupInactivityTimeouts();
  ZTResult inactivityTimeoutLengthUpdate(int32_t minutes);
  ZTResult startClipboardPlugin();
  ZTResult stopClipboardPlugin();
  ZTResult publishCustomerInfo();
  ZTResult publishConsoleState();
  ZTResult requestScreenSharingFor(int32_t presenter);
  // The capabilities the customer's record announces.
  ZTContainer buildCapabilities();

  bool restartPending();
  int64_t joinTimestamp();
  bool isSetUp();
  int32_t inactivityState();

 protected:
  explicit CSessionControlCustomerPlugin(CustomerEnvironment environment);
  ZTResult handleRequest(int32_t command, int32_t publisher, const ZTContainer& data) override;
  ZTResult onRebootResponseTimeout() override;
  ZTResult onUpgradeToService() override;
  ZTResult onSetupUnattended(int32_t requester) override;
  ZTResult onScreenPlaybackBlocked(bool blocked) override;
  ZTResult onCommandTrigger(int32_t commandId) override;
  ZTResult onCommandFlag(int32_t commandId, bool value) override;
  ZTResult onCommandText(int32_t commandId, const ZTString& value) override;
  ZTResult onRemoteUIAnswer(const ZTContainer& data) override;

 private:
  ZTResult command(int32_t id, const ZTContainer* value, const bool* flag, const int32_t* number);
  ZTResult invalidCommand(int32_t id);
  ZTResult publishReconnectInfo(bool upgrade);
  ZTResult handleCustomerSetting(const CCoreSettingUpdate& update);
  ZTResult addFileTransferSubject();
  void raise(const std::function<ZTResult(ISessionControlCustomerEvents&)>& event);
  std::shared_ptr<CSessionControlCustomerPlugin> selfShared();

  CustomerEnvironment customer_;
  std::shared_ptr<ZTWorkerThread> deliveries_;
  std::vector<std::shared_ptr<ISessionControlCustomerEvents>> listeners_;
  ZTContainer startParameters_;
  ZTContainer sessionParameters_;
  bool uiListening_ = false;
  bool clipboardListening_ = false;
  bool isService_ = false;
  bool restartPending_ = false;
  int32_t rebootCustomerId_ = 0;
  bool rejoined_ = false;
  bool upgraded_ = false;
  bool reconnectPending_ = false;
  ZTMemBlock rejoinSecret_;
  ZTString customerName_;
  ZTString customerUserName_;
  bool uiAvailable_ = true;
  bool screenSharingRequestPending_ = false;
  bool setUp_ = false;
  int64_t joinTimestamp_ = 0;
  std::map<int32_t, CExpertInfo> experts_;
  ZTContainer reconnectInfo_;
  int32_t rebootRequester_ = 0;
  std::shared_ptr<ICustomerUIPort> uiCustomer_;
  std::shared_ptr<IClipboardPort> clipboard_;
  std::shared_ptr<ZTActivityMonitorEx> activityMonitor_;
  std::atomic<int32_t> inactivityState_{0};
  std::shared_ptr<IActivitySubjectEx> fileTransferSubject_;
  int32_t inactivityTimeoutMinutes_ = 60;
};
