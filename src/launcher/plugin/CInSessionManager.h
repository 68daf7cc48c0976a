// The in-session manager of a joined session: applies the join reply's log options, starts the
// session-control plug-in, hands it the action and the session, relays what it reports to the
// launcher and returns once the plug-in has stopped. The stored log options are put back on
// every way out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc/core/LoggingIpc.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "launcher/action/CBrokerActionManager.h"
#include "launcher/elevation/ElevationHelpers.h"
#include "processes/plugins/IPlugin.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/sync/ZTEvent.h"

// How the manager reaches the rest of the process; tests replace any of them.
struct InSessionServices {
  // A plug-in by name, any instance.
  std::function<ZTResult(const ZTString& name, std::shared_ptr<IPlugin>& out)> getPlugin;
  std::function<ZTResult(std::shared_ptr<IRdlLogging>& out)> getRdlLogging;
  // The process's log options (debug, statistics, statistics database).
  std::function<void(bool debug, bool stat, bool statDb)> setLogFilter;
  // Puts the stored log options back.
  std::function<void()> applyStoredLogSettings;
  // What the upgrade to the service asks of the process and the platform.
  std::function<ElevationSystem()> elevation;
  // The process's defaults: the plug-in platform, the services manager, the stored preferences.
  static InSessionServices defaults();
};

class CInSessionManagerCustomer final : public IInSessionManager,
                                        public CRemotableObject<ISessionControlCustomerListener>,
                                        public std::enable_shared_from_this<CInSessionManagerCustomer> {
 public:
  CInSessionManagerCustomer(const ZTContainer& actionParams, int32_t index, IInSessionListener* listener,
                            InSessionServices services = InSessionServices::defaults());
  ~CInSessionManagerCustomer() override;

  ZTResult sessionJoined(const ZTContainer& joinReply) override;
  ZTResultCode canExit(bool force) override;
  ZTResult relayCommand(int32_t id) override;
  ZTResult relayCommand(int32_t id, const ZTContainer& value) override;
  ZTResult relayCommand(int32_t id, bool value) override;
  ZTResult relayQuery(int32_t id, const ZTContainer& in, ZTContainer& out) override;

  void setClosingSession(bool closing);
  ZTResult pluginStopped();
  int32_t participantId() const { return participantId_; }

  ZTResult setRejoinSecretEvent(const CMemBlockContainer& secret) override;
  ZTResult chatRequestedEvent(int32_t value) override;
  ZTResult appleQuitEvent() override;
  ZTResult leaveEvent() override;
  ZTResult stopUiEvent() override;
  ZTResult settingsUpdateEvent(const ZTContainer& settings) override;
  ZTResult sessionEndedEvent() override;
  ZTResult endpointSecurityEvent(int32_t value) override;
  ZTResult rebootEvent(bool safeMode) override;
  ZTResult logonVerificationNeededEvent(bool value) override;
  ZTResult logonWithCredentialsFailedEvent() override;
  ZTResult startSASEvent() override;
  ZTResult setupUnattendedEvent(const ZTContainer& expert) override;
  ZTResult screenPlaybackBlockedEvent(bool value) override;
  ZTResult upgradeToServiceEvent() override;
  ZTResult remoteUIEvent(const ZTContainer& request) override;
  ZTResult cancelUnattendedSetupRequestEvent() override;
  ZTResult cancelPasswordPrivacyUpdateEvent() override;

 private:
  ZTResult handleJoined_(const ZTContainer& joinReply);
  void applyLogOptions_(const ZTContainer& joinReply);
  ZTResult pluginStart_();
  ZTResult startPlugin_();
  ZTResult startSession_();
  void stopSession_();
  std::shared_ptr<ISessionControlCustomer> plugin_();
  template <class F>
  ZTResult forward_(F&& f) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (listener_) f(*listener_);
    return ZTError::eNoError;
  }

  ZTContainer actionParams_;
  int32_t index_;
  bool unattended_ = false;
  int32_t participantId_ = 0;
  InSessionServices services_;
  ZTEvent evPluginStopped_{u"CInSessionManagerBase::_evPluginStopped", 1};
  std::mutex listenerMutex_;  // "_ISTmutex": the listener and the closing flag
  IInSessionListener* listener_;
  bool closing_ = false;
  std::recursive_mutex pluginMutex_;  // "_mutexPi": the plug-in interface
  std::shared_ptr<ISessionControlCustomer> sessionControl_;
  bool registered_ = false;
  ZTContainer sessionParams_;
  std::unique_ptr<UpgradeToServiceThread> upgrade_;
};
