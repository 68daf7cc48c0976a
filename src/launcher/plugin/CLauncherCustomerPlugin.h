// The LAUNCHERCUSTOMER plug-in, the system process's initial plug-in: it reads its options from
// the process command line, connects to the gateway through the comm process, checks its version
// with the broker, becomes ready, turns actions into broker-action threads (a join by support key
// runs matchmaking and then the session-control plug-in for the session) and drives its periodic
// broker work with one-shot timers. When the last session has ended and nothing else keeps it, it
// stops itself, which ends the comm process's wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc/core/LoggingIpc.h"
#include "ipc/customer/MonitoringIpc.h"
#include "ipc/customer/UICustomerIpc.h"
#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/access/CAccessPolicy.h"
#include "launcher/action/CBrokerActionManager.h"
#include "launcher/auth/UserAuthenticator.h"
#include "launcher/broker/BrokerTask.h"
#include "launcher/broker/CConnectionManager.h"
#include "launcher/plugin/CInSessionManager.h"
#include "launcher/plugin/IServiceListenerTarget.h"
#include "launcher/plugin/NotificationThread.h"
#include "launcher/platform/CLauncherPlatform.h"
#include "launcher/platform/CWrongUserCheck.h"
#include "launcher/unattended/CUnattendedSetupStateMachine.h"
#include "launcher/update/CLaunchUpdateCustomerThread.h"
#include "processes/plugins/CPluginControlBase.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/sync/ZTEvent.h"

class BrokerInterface;
class CLauncherShutdownThread;
class CLauncherUILink;
class CAction;
class CLauncherPresenceListener;
class CServiceListener;
class CPresenceManager;
class UnattendedSetupInfo;
class ProbeManager;
class ZTWorkerThread;

// The launcher's ways into the process and the platform; tests replace any of them.
struct LauncherServices {
  // The whole process command line.
  std::function<ZTString()> commandLine;
  std::function<ZTResult(std::shared_ptr<IRdlLogging>& out)> getRdlLogging;
  // A plug-in by name (the launcher UI, the customer UI).
  std::function<ZTResult(const ZTString& name, std::shared_ptr<IPlugin>& out)> getPlugin;
  // The timers; the default is a started notification thread.
  std::function<std::shared_ptr<ILauncherTimers>(INotificationListener* listener)> makeTimers;
  // One unsigned 32-bit random value.
  std::function<ZTResult(uint32_t& value)> random;
  std::function<void(bool debug, bool stat, bool statDb)> setLogFilter;
  // The in-session manager's services.
  InSessionServices inSession;
  // Makes the comm process's RPC manager the connection manager's (the default asks the services
  // manager for it on first use).
  std::function<void()> installRpcManager;
  // Opens a page in the user's browser after a failed connection.
  std::function<void()> showConnectionFailedPage;
  // Whether the process runs as the service's: as LocalSystem (root) and started by the service
  // (the comm process the service started hands its plug-in processes RunningAsService=YES).
  std::function<bool()> isRunningAsService;
  // The process's presence manager, made on first use with the broker worker pool.
  std::function<std::shared_ptr<CPresenceManager>(BrokerInterface* pool)> getPresenceManager;
  // Stores a new unattended access code as session control's SRP salt and verifier.
  std::function<ZTResult(const ZTString& accessCode)> storeAccessCode;
  // Forgets the stored access code (its salt and verifier).
  std::function<ZTResult()> removeAccessCode;
  // Stores a salt and verifier a setup produced as they are (no access code came with them).
  std::function<ZTResult(const ZTMemBlock& salt, const ZTMemBlock& verifier)> storeSaltAndVerifier;
  // The unattended setup's own services; its broker tasks, launcher UI and service check are the
  // launcher's.
  UnattendedSetupServices unattendedSetup;
  // The thread that fetches and starts another build.
  std::function<std::unique_ptr<CLaunchUpdateCustomerThread>()> makeUpdateThread;
  // The platform hooks (the expert's reboot); the session state they read is the launcher's.
  PlatformServices platform;
  static LauncherServices defaults();
};

class CLauncherCustomerPlugin : public CPluginControlBase,
                                      public IBrokerTaskListener,
                                      public IConnectionListener,
                                      public INotificationListener,
                                      public IBrokerActionListener,
                                      public IInSessionListener,
                                      public IUserAuthenticatorListener,
                                      public IServiceListenerTarget,
                                      public IUnattendedSetupListener,
                                      public IDownloadListener,
                                      public ISoftLockoutListener {
 public:
  static constexpr int32_t kBuild = 309;

  explicit CLauncherCustomerPlugin(LauncherServices services = LauncherServices::defaults());
  ~CLauncherCustomerPlugin() override;
  CLauncherCustomerPlugin(const CLauncherCustomerPlugin&) = delete;
  CLauncherCustomerPlugin& operator=(const CLauncherCustomerPlugin&) = delete;

  // IPluginControl
  ZTResult start(const ZTContainer& parameters) override;
  ZTResult stop(const ZTContainer& parameters) override;
  ZTResult canStop(bool& can) override;

  ZTResult performAction(const std::shared_ptr<CAction>& action);
  ZTResult performActionSession(const std::shared_ptr<CAction>& action);
  ZTResult setReady();
  ZTResult initConnection(int32_t mode);
  ZTResult updateRdlInfo(const ZTString& address, const ZTString& port, const ZTString& dns);
  ZTResult checkVersion(bool initial);
  ZTResult setConnectionStatus();
  void doAuthenticateHost();
  // The next random back-off delay, or `fallback` when no random value can be had.
  int64_t backOffDelay(int64_t fallback);
  void resetRetryMultiplier() { retryMultiplier_ = 1; }

  // The rejoin record kept across a reboot.
  ZTResult saveRejoinRecord(int32_t customerId);
  ZTResult loadRejoinRecord();
  static ZTResult deleteRejoinRecord();

  // Connection
  void connectionInitializedEvent() override;
  void connectionStoppedEvent(int32_t code) override;
  ZTResult connectionSucceeded();
  // Broker tasks
  void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) override;
  void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) override;
  void updateCheckResponseEvent(const ZTString& method, const ZTContainer& reply,
                                const std::shared_ptr<void>& object) override;
  // Timers
  void notifierReadyEvent() override;
  void notificationEvent(int32_t timerId) override;
  // Authentication
  void userAuthenticatedEvent(const ZTString& email, const ZTContainer& reply, int32_t context) override;
  void tokenClearedEvent() override;
  // Broker actions
  void sessionJoinedEvent(const ZTContainer& joinReply) override;
  void sessionJoinErrorEvent(const ZTContainer& reply) override;
  void wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& versionInfo) override;
  void actionCancelledEvent(int32_t code) override;
  void actionEndedEvent(int32_t actionKind) override;
  void unattendedRemovedEvent(const ZTContainer& record) override;
  // The outcomes of a host authentication (and of a setup, whose own outcomes its handling takes).
  void unattendedSetupEvent(const ZTContainer& record) override;
  void brokerActionThreadDying(int32_t index);
  // Session
  void sessionLeaveEvent(int32_t index) override;
  // The periodic broker work (gateway addresses, version check) waits while a session runs.
  void sessionPluginStartedEvent(int32_t index) override;
  void sessionPluginStoppedEvent(int32_t index) override;
  void sessionErrorEvent(int32_t index, const ZTString& sessionToken, const ZTResult& result) override;
  void activateChat(int32_t argument) override;
  void stopUiEvent() override;
  // Whether the customer UI plug-in is held (started after a join).
  bool customerUIHeld();
  void setRejoinSecretEvent(const ZTContainer& secret) override;
  void sessionEndedEvent() override;
  void settingsUpdateEvent(const ZTContainer& settings) override;
  void endpointSecurityEvent(int32_t kind) override;
  void setupUnattendedEvent(const ZTContainer& expert) override;
  void cancelUnattendedSetupRequestEvent() override;
  void cancelPasswordPrivacyUpdateEvent() override;
  void rebootEvent(const ZTContainer& record) override;
  void credentialsInvalidEvent() override;
  // The access policy's lockout started or ended.
  void softLockoutEvent(bool locked, int32_t minutes) override;
  void screenPlaybackBlockedEvent(bool value) override;
  void expertUIEvent(const ZTContainer& request) override;

  // The machine's unattended status: 3 marks unattended support as set up (any other status
  // while it is set up authenticates the host again); then to every running session, as the
  // status notice, or with `notifyUi` as a status record (with the stored user name when
  // `withUserName`).
  void setUnattendedStatus(int32_t status, bool notifyUi, bool withUserName);
  bool unattendedSetUp() const { return unattendedSetUp_; }

  // An unattended-support setup of `kind` (1 normal, 2 silent, 3 terse, 4 asked for by the launcher
  // UI or the session); refused while one runs, and without prompts outside the service.
  ZTResult doSetupUnattended(const ZTContainer& expert, int32_t kind);
  bool setupRunning();
  // The setup's events.
  void unattendedSetupDoneEvent(const UnattendedSetupInfo& result, bool clearSetupFlag) override;
  void setupInProgressEvent(bool on, bool flag) override;
  ZTResult sendRemoteUIEvent(const ZTContainer& record) override;
  void credentialsUpdateDoneEvent(const ZTContainer& record) override;

  // The update thread's events.
  void launchUpdateThreadExited(const ZTResult& result) override;
  void downloadPromptEvent() override { setReady(); }
  void downloadStartedEvent() override { sendUIBool_(42, true); }
  void downloadProgress(int32_t percent) override { sendUI_(43, percent); }
  void downloadEndedEvent() override { sendUIBool_(42, false); }
  void downloadFailedEvent(bool cancelled) override;
  void launchSucceededEvent() override {}
  void launchFailedEvent() override {}
  void getWaitProcessId(int32_t& processId) override { processId = 0; }
  // Service
  void serviceStop() override;
  // A console log-on; after an unattended session's log-on a wrong user is logged off.
  void sessionLogon(int32_t sessionId) override;
  void wrongUserCheckEvent(bool value) override { wrongUser_.arm(value); }

  // The service listener, registered with the service when the service started the comm process.
  bool serviceListenerRegistered() const;

  // Reads for tests and the launcher's own parts.
  bool isReady() const { return ready_; }
  bool isRunningAsService() const { return services_.isRunningAsService && services_.isRunningAsService(); }
  bool isConnected() const { return connected_; }
  int32_t restartReason() const { return restartReason_; }
  int32_t customerId() const { return customerId_; }
  const ZTMemBlock& rejoinSecret() const { return rejoinSecret_; }
  bool unattendedSession() const { return unattendedSession_; }
  int64_t expertKey() const { return expertKey_; }
  uint32_t defaults() const { return defaults_; }
  bool activate() const { return activate_; }
  CBrokerActionManager* actionManager() { return actionManager_.get(); }
  // Set by the stop that the launcher makes itself once nothing keeps it.
  ZTEvent& stoppedItself() { return evStoppedItself_; }
  void setUIClient(const std::shared_ptr<IUICustomerLauncher>& ui);
  // The self-stop's work, on the shutdown thread.
  void stopItself();

  // The launcher UI plug-in: started once (its listener registered, eStart sent), initialised
  // with the launcher's state, stopped.
  ZTResult launchUICustomerLauncher();
  ZTResult startUICustomerLauncherPlugin();
  // `onlyOnce`: skip a UI that was initialised already since it started (the ready step's second
  // look); a launch of a running UI initialises it again.
  ZTResult initializeUICustomerLauncher(bool onlyOnce = false);
  ZTResult stopUICustomerLauncherPlugin(bool release);
  // At start, when a UI can be shown: the launcher UI, retried on timer 12 when it fails; then the
  // service's start mode from whether unattended support is stored.
  void startUICustomerLauncherAndSetAutoStart_();
  void retryUILaunch_();
  // The launcher UI's events.
  void uiExitEvent();
  void uiActionCancelledEvent(int32_t commandId);
  void uiActionJoinEvent();
  void uiSessionEndedDialogCloseEvent();
  void uiBlockAccessEvent(bool blocked);
  void uiRemoteRepInfoEvent();
  void uiActionOfKind(int32_t kind, bool withHat);
  void uiActionConnectEvent() { initConnection(0); }
  // A launcher UI answer to a prompt of the running setup, handed to that setup's step; without a
  // setup it is dropped.
  void uiSetupAnswer(const std::function<ZTResult(CUnattendedSetupStateMachine&)>& step);
  // The access code's change has its own login: a setup that still waits for one lets go of it.
  void uiChangeAccessCodeEvent();
  // A new machine in place of the setup's runs the stored-password update for the stored expert.
  void uiShowUpdateStoredPasswordDialogEvent();
  void uiUpdateConnectionStatusEvent() { setConnectionStatus(); }

  // The server's requests through presence: "requestUnattendedSupport" and the rest.
  void rpcEvent(const ZTContainer& record);
  // A request for an unattended session: started when nothing stands in its way, else refused
  // to the broker with a reason (2 busy, 3 blocked, 4 locked out).
  ZTResult doHandleUnattendedRequest(const ZTContainer& request);
  // Binds to the presence service with the HAT and `domain` and listens to it; not initially,
  // then reports the unattended status.
  ZTResult bindToPresenceService(const ZTString& domain, bool initial);
  // The machine's unattended status to the broker: busy, blocked, locked out.
  ZTResult sendUnattendedStatus();
  bool presenceBound();
  // The server's request for a diagnostics report, handed to the monitoring plug-in.
  ZTResult requestDiagnostics(const ZTContainer& request);
  // Whether someone used this computer lately (idle up to 900,000 ms); absent when the launcher UI
  // cannot tell.
  bool userPresent();
  bool lockOnDisconnect() const { return lockOnDisconnect_; }
  int32_t uninstallAtSessionEnd() const { return uninstallAtEnd_; }

 private:
  void addSessionRecord_(ZTContainer& params);
  ZTResult buildCommandLineAction_(std::shared_ptr<CAction>& out);
  void readSecondOptionGroup_(const CAction& action);
  ZTResult getOptionsFromCommandLine_();
  ZTResult parseOptions_(const std::shared_ptr<CAction>& action);
  void sendUI_(int32_t id, int32_t value);
  // The launcher UI's answer; 2021 without one.
  ZTResult sendUICommand_(int32_t id, bool value);
  void lockWorkstation_();
  void handleSessionEnd_();
  void sendUIBool_(int32_t id, bool value);
  void sendUIContainer_(int32_t id, const ZTContainer& value);
  bool inSession_();
  void runTask_(const std::shared_ptr<BrokerTask>& task);
  void setTimer_(int32_t id, int64_t ms, bool repeating = false);
  void handleRdlAddr_(const ZTContainer& reply);
  void handleLogOptions_(const ZTContainer& reply);
  void handleConfigurableOptions_(const ZTContainer& reply);
  void handleProbeSchedule_(const ZTContainer& reply);
  void handleExpertInfo_(const ZTContainer& reply);
  void handleUpdateReply_(const ZTContainer& reply, const std::shared_ptr<CAction>& action);
  ZTResult setRemoteLoggingLevel_(const ZTString& name);
  ZTResult setAsActiveBuild_();
  ZTResult launchUpdateThread_(const ZTContainer& reply, const std::shared_ptr<CAction>& action);
  void stopUpdateThread_(int32_t ms);
  // Ends a running setup with `state` as if the machine had.
  void endSetup_(int32_t state);
  void answerStoredPasswordPrompt_();
  // Ends the launcher as soon as no session is left, whatever else would keep it.
  void exitWhenNoSession_();
  void unattendedSetupFailed_(const UnattendedSetupInfo& record);
  void unattendedSupportSetUp_(const UnattendedSetupInfo& record);
  void exitIfDone_();
  bool startPendingUnattendedRequest_();
  bool joinDialogOpen_();
  void sendUICommand0_(int32_t id);
  void removeUnattendedSupport_();
  void releaseMonitoring_();
  void reportStatusOnWorker_(int32_t);
  void bindPresenceOnWorker_(int32_t initial);
  void workerThreadStartUIPlugin_(int32_t);
  ZTResult startUIPlugin_();
  void stopUIPlugin_();
  void sendSessionStatus_(int32_t delayMs);
  void tellService_(const std::function<ZTResult(CServiceListener&)>& notice);
  void performPendingRequest_(std::shared_ptr<CAction> action);
  // Asks session control of a running session to leave it; whether one was asked.
  bool leaveSession_();
  bool setServiceAutoStart_(bool automatic);
  void showCredentialsInvalidMessage_();
  void initializeUILocked_(bool& credentialsInvalid);
  void armCredentialsTimer_(bool repeating);
  std::shared_ptr<CUnattendedSetupStateMachine> currentSetup_();
  // Lets go of the setup's machine; a broker report still running in it keeps it until then.
  void dropSetup_();
  // What a setup's machine uses of the launcher: its broker pool, launcher UI and service check.
  UnattendedSetupServices setupServices_();
  // Ends the presence binding (the manager stays for a later one).
  void unbindPresence_();
  void doWork_(int32_t item);
  void teardown_();
  void detachUI_();
  void handleUnattendedHostAuthenticated_(const UnattendedSetupInfo& record);
  void stopPresence_();

  LauncherServices services_;
  std::recursive_mutex dataMutex_;  // "_mxData"
  std::mutex uiMutex_;              // "_mutexUiCustomerLauncherPi"
  std::mutex exitMutex_;            // "_lock"
  std::mutex teardownMutex_;
  std::shared_ptr<IUICustomerLauncher> ui_;
  // Set by the stop's release of the launcher UI (until the next start): no UI is started after it.
  bool uiClosed_ = false;
  // The running UI has been sent the launcher's state (under the UI lock).
  bool uiInitialised_ = false;
  std::shared_ptr<CLauncherUILink> uiLink_;
  std::unique_ptr<BrokerInterface> broker_;
  std::unique_ptr<UserAuthenticator> authenticator_;
  CConnectionManager connection_;
  std::unique_ptr<CBrokerActionManager> actionManager_;
  std::unique_ptr<CAccessPolicy> accessPolicy_;
  std::unique_ptr<ProbeManager> probes_;
  std::shared_ptr<ILauncherTimers> timers_;
  std::unique_ptr<ZTWorkerThread> worker_;
  std::mutex uiCustomerMutex_;  // "_mxUiCustomerPi"
  std::shared_ptr<IUICustomer> uiCustomer_;
  bool chatRequested_ = false;
  int32_t chatArgument_ = 0;
  std::unique_ptr<CLauncherShutdownThread> shutdownThread_;
  // Registered with the service from the start to the stop.
  std::unique_ptr<CServiceListener> serviceListener_;
  ZTEvent evNotifierReady_{u"CLauncherCustomerPluginBase::_evNotifierReady", 1};
  ZTEvent evStoppedItself_{nullptr, 1};
  std::shared_ptr<CAction> pendingAction_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> exitStarted_{false};
  // Set when the launcher must go as soon as no session is left (the service stops).
  std::atomic<bool> exitNow_{false};
  std::atomic<bool> unattendedSetUp_{false};
  bool unattendedSession_ = false;
  bool activate_ = false;
  bool upgrade_ = false;
  bool triggerWasUpgrade_ = false;
  bool triggerWasRunAtLogon_ = false;
  std::atomic<bool> sessionEndedDialog_{false};
  bool accessBlocked_ = false;
  bool probingWasOn_ = false;
  int32_t restartReason_ = 0;
  int64_t setupToken_ = -1;
  int64_t expertKey_ = -1;
  uint32_t defaults_ = 8;
  int32_t customerId_ = 0;
  ZTMemBlock rejoinSecret_;
  ZTString hat_;
  // The presence domain of a binding handed to the worker thread.
  ZTString pendingPresenceDomain_;
  std::recursive_mutex presenceMutex_;  // "_mxPresenceService"
  std::shared_ptr<CPresenceManager> presence_;
  std::shared_ptr<CLauncherPresenceListener> presenceListener_;
  // Set by the stop's unbinding (until the next start): no binding is made after it.
  bool presenceClosed_ = false;
  int64_t lastRequestExpertKey_ = -1;
  int32_t lastConnectionStatus_ = 0;
  int32_t retryMultiplier_ = 1;
  std::mutex setupMutex_;
  std::shared_ptr<CUnattendedSetupStateMachine> setupMachine_;
  bool setupRunning_ = false;
  int32_t setupKind_ = 1;
  std::unique_ptr<CLaunchUpdateCustomerThread> updateThread_;
  std::unique_ptr<CLauncherPlatform> platform_;
  int64_t meetingId_ = -1;
  CWrongUserCheck wrongUser_;
  // Lock the workstation when the unattended session ends (a good endpoint authentication, or a
  // rejoin after a reboot), with lock-on-disconnect set.
  std::atomic<bool> lockAtSessionEnd_{false};
  std::atomic<bool> lockOnDisconnect_{false};
  // 1 uninstall when the session ends, 2 not; 0 not told.
  std::atomic<int32_t> uninstallAtEnd_{0};
  // An unattended request kept while the customer's join dialog closes.
  std::shared_ptr<CAction> pendingUnattendedRequest_;
  // The monitoring plug-in, obtained on the first diagnostics request (under presenceMutex_).
  std::shared_ptr<IMonitoring> monitoring_;
  std::shared_ptr<IMonitoringListener> monitoringListener_;
};

// The plug-in object the platform hands out: it answers the control interface and keeps the
// launcher until the control was first handed out, after which the control's holders keep both.
std::shared_ptr<IPlugin> makeLauncherCustomerPlugin(LauncherServices services = LauncherServices::defaults());
// The LAUNCHERCUSTOMER factory of the system process.
class IPluginFactory;
std::shared_ptr<IPluginFactory> makeLauncherCustomerFactory();
