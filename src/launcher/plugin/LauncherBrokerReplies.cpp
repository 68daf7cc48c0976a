// The launcher's connection events, broker replies and timers.
#include "crypto/entry/ZTSecureEntry.h"
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/presence/ProbeManager.h"
#include "launcher/storage/Preferences.h"
#include "processes/payload/ZttlHelpers.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr int64_t kHourMs = 3600000;
constexpr const char16_t* kRejoinKey = u"Software/Orvane/PQT";

bool repliesSame(const ZTString& a, const char16_t* b) { return a.compare(b).getCode() == ZTStatus::eEqualTo; }
bool repliesSameNoCase(const ZTString& a, const char16_t* b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }
const char16_t* yesNo(bool v) { return v ? u"true" : u"false"; }

// The failure kind the launcher UI shows for a failed connection; 0 for an unlisted code.
int32_t failureKindOf(int32_t code) {
  switch (code) {
    case 2024: return 4;
    case 2028: return 5;
    case 9000: return 2;
    case 9001: return 3;
    default: return 0;
  }
}

}  // namespace

void CLauncherCustomerPlugin::connectionInitializedEvent() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::connectionInitializedEvent()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Established the primary connection.");
  connected_ = true;
  if (broker_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Broker is already set up", kOp);
    return;
  }
  broker_ = std::make_unique<BrokerInterface>();
  authenticator_ = std::make_unique<UserAuthenticator>(this);
  if (actionManager_) actionManager_->setUIClient(nullptr), actionManager_->setUIClient(ui_);
  uint32_t role = 1;
  if (!Preferences::getRole(role).isError() && role == 0) runTask_(BrokerMethods::getLogOptions(this));
  setTimer_(0, 600000);
  setTimer_(1, 60000);
}

void CLauncherCustomerPlugin::connectionStoppedEvent(int32_t code) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::connectionStoppedEvent()";
  if (code == ZTError::eNoError) {
    const ZTResult r = connectionSucceeded();
    if (r.isError()) r.logWarning(u"%s - connectionSucceeded failed", kOp);
    triggerWasRunAtLogon_ = false;
    return;
  }
  const ZTString text = CConnectionManager::statusText(code);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Failed to establish a connection (%s)", text.c_str());
  const int32_t kind = failureKindOf(code);
  if (kind == 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unhandled error %s from %s", text.c_str(), kOp);
  } else if (Preferences::hasUnattendedSetup()) {
    sendUI_(32, 3);
    setTimer_(11, kind == 4 ? 60000 : kHourMs);
  } else {
    sendUI_(40, kind);
    if (code != 2028 && !triggerWasRunAtLogon_ && services_.showConnectionFailedPage) services_.showConnectionFailedPage();
  }
  triggerWasRunAtLogon_ = false;
}

ZTResult CLauncherCustomerPlugin::connectionSucceeded() {
  if (activate_) {
    const ZTResult r = setAsActiveBuild_();
    if (r.isError()) r.logWarning(u"%s - error while setting active build", u"CLauncherCustomerPluginBase::connectionSucceeded()");
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"The Launcher has completed initialization.");
  const ZTResult r = checkVersion(true);
  if (r.getCode() != ZTError::eNoError) {
    if (r.getCode() != ZTError::eIncomplete)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - error while performing AVC.",
            u"CLauncherCustomerPluginBase::connectionSucceeded()");
    setReady();
  }
  return ZTError::eNoError;
}

ZTResult CLauncherCustomerPlugin::checkVersion(bool initial) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::checkVersion()";
  setTimer_(2, Preferences::getTimerInterval(u"checkForUpdate", 24));
  bool performAvc = true;
  Preferences::getPerformAvc(performAvc);
  if (!performAvc || activate_) return ZTResult(ZTError::eIncomplete);
  if (inSession_()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - We are in-session. Don't perform upgrade check.", kOp);
    return ZTResult(ZTError::eIncomplete);
  }
  if (initial && triggerWasUpgrade_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          u"%s - Initial version check and launcher running in response to upgrade.  Don't perform upgrade check", kOp);
    return ZTResult(ZTError::eIncomplete);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"The Launcher is now performing a version check.");
  int64_t machineKey = -1;
  Preferences::getMachineKey(machineKey);
  std::shared_ptr<CAction> action;
  if (initial) {
    const ZTResult built = buildCommandLineAction_(action);
    if (built.isError() || !action) action = std::make_shared<CAction>();
    if (action->getAction() == CAction::eJoin) return ZTResult(ZTError::eIncomplete);
    if (!action->hasAction()) action->setAction(26);
  } else {
    action = std::make_shared<CAction>();
    action->setAction(26);
  }
  if (!broker_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  runTask_(BrokerMethods::checkForUpdate(false, machineKey, action, this));
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::updateCheckResponseEvent(const ZTString& method, const ZTContainer& reply,
                                                       const std::shared_ptr<void>& object) {
  if (!repliesSame(method, u"checkForUpdate")) return;
  handleUpdateReply_(reply, std::static_pointer_cast<CAction>(object));
}

void CLauncherCustomerPlugin::handleUpdateReply_(const ZTContainer& reply, const std::shared_ptr<CAction>& action) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::handleBTCheckForUpdateResponse()";
  setTimer_(2, Preferences::getTimerInterval(u"checkForUpdate", 24));
  int32_t build = 0;
  if (reply.getInt32(u"Build", build).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - build not specified", kOp);
    setReady();
    return;
  }
  if (build == kBuild) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - marking this build as the active build.", kOp);
    const ZTResult r = setAsActiveBuild_();
    if (r.isError()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - error setting as active build", kOp);
    setReady();
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - broker says we need to download build %d.", kOp, build);
  const ZTResult launched = launchUpdateThread_(reply, action);
  if (!launched.isError()) return;
  ztLog(ZTLogLevel::eError, nullptr, nullptr, launched.getCode() == ZTError::eBusy ? u"%s - launch thread already running"
                                                                                   : u"%s - could not launch thread", kOp);
  downloadFailedEvent(false);
  setReady();
}

ZTResult CLauncherCustomerPlugin::setAsActiveBuild_() {
  return CLauncherPlatform::setAsActiveBuild(kBuild, Preferences::getLoaderPath());
}

void CLauncherCustomerPlugin::wrongBuildEvent(const std::shared_ptr<CAction>& action, const ZTContainer& versionInfo) {
  int64_t key = -1;
  if (action && !action->params().getInt64(u"ExpertKey", key).isError()) action->setExpertKey(key);
  const ZTResult launched = launchUpdateThread_(versionInfo, action);
  if (launched.isError())
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - could not launch thread", u"CLauncherCustomerPluginBase::wrongBuildEvent()");
}

ZTResult CLauncherCustomerPlugin::updateRdlInfo(const ZTString& address, const ZTString& port, const ZTString& dns) {
  ZTString savedAddress, savedPort, savedDns;
  if (CConnectionManager::getSavedInfo(savedAddress, savedPort, savedDns).isError())
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Previous RDL information was not found.  Falling back to live site RDL info.");
  bool changed = false;
  auto merge = [&changed](const ZTString& fresh, ZTString& saved) {
    if (fresh.empty() || repliesSame(fresh, saved.c_str())) return;
    saved = fresh;
    changed = true;
  };
  merge(address, savedAddress);
  merge(port, savedPort);
  merge(dns, savedDns);
  if (!changed) return ZTError::eNoError;
  if (inSession_()) return ZTResult(ZTError::eBusy);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - updating RDL info to:\n\tIPs:\t%s\n\tPorts:\t%s\n\tDNS:\t%s",
        u"CLauncherCustomerPluginBase::updateRdlInfo()", savedAddress.c_str(), savedPort.c_str(), savedDns.c_str());
  CConnectionManager::setSavedInfo(savedAddress, savedPort, savedDns);
  int32_t status = 0;
  if (!getStatus(status).isError() && status == PluginStatus::ePS_Started) initConnection(0);
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) {
  if (repliesSame(method, u"getRDLAddr")) {
    handleRdlAddr_(reply);
  } else if (repliesSame(method, u"getLogOptions")) {
    handleLogOptions_(reply);
  } else if (repliesSame(method, u"getOptions")) {
    ZTString email;
    if (!reply.getString(u"Email", email).isError()) UserAuthenticator::setEmail(email);
    handleConfigurableOptions_(reply);
  } else if (repliesSame(method, u"getProbeSched")) {
    handleProbeSchedule_(reply);
  } else if (repliesSame(method, u"acceptConnection")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ConnectionAccepted RPC successful.",
          u"CLauncherCustomerPluginBase::brokerTaskResponseEvent()");
  } else if (repliesSame(method, u"getExpertInfo")) {
    handleExpertInfo_(reply);
  }
}

void CLauncherCustomerPlugin::brokerTaskFailedEvent(const ZTString& method, const ZTResult&, const ZTContainer& reply) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - [%s] call failed", u"CLauncherCustomerPluginBase::brokerTaskFailedEvent()",
        method.c_str());
  if (repliesSame(method, u"checkForUpdate")) {
    setTimer_(2, kHourMs);
    setReady();
  } else if (repliesSame(method, u"getRDLAddr")) {
    setTimer_(0, kHourMs);
  } else if (repliesSame(method, u"getProbeSched")) {
    setTimer_(1, kHourMs);
  } else if (repliesSame(method, u"getExpertInfo")) {
    handleExpertInfo_(reply);
  }
}

void CLauncherCustomerPlugin::handleRdlAddr_(const ZTContainer& reply) {
  ZTString ips, ports, dns;
  reply.getString(u"RDLIpList", ips);
  reply.getString(u"RDLPortList", ports);
  reply.getString(u"RDLDnsName", dns);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - received updated RDL info from broker:\n\tIPs:\t%s\n\tPorts:\t%s\n\tDNS:\t%s",
        u"CLauncherCustomerPluginBase::handleBTGetRDLAddrResponse()", ips.c_str(), ports.c_str(), dns.c_str());
  updateRdlInfo(ips, ports, dns);
  setTimer_(0, Preferences::getTimerInterval(u"getRDLAddr", 24));
}

void CLauncherCustomerPlugin::handleLogOptions_(const ZTContainer& reply) {
  std::shared_ptr<IRdlLogging> logging;
  if (!services_.getRdlLogging || services_.getRdlLogging(logging).isError() || !logging) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - no remote logging", u"CLauncherCustomerPluginBase::handleLogOptions()");
    return;
  }
  int64_t entity = 0;
  if (!reply.getInt64(u"EntityKey", entity).isError()) logging->setUserData(ZTString(), ZTString(entity, 10));
  ZTString level;
  bool debug = false, stat = false, statDb = false;
  if (BrokerInterface::extractLogOptions(reply, level, debug, stat, statDb).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"BrokerInterface::extractLogOptions() failed");
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Received log settings from the broker: %s, enableDebug=%s, enableStat=%s, enableStatDB=%s",
        level.c_str(), yesNo(debug), yesNo(stat), yesNo(statDb));
  Preferences::setLogSettings(level, debug, stat, statDb);
  if (inSession_()) return;
  setRemoteLoggingLevel_(level);
  if (services_.setLogFilter) services_.setLogFilter(debug, stat, statDb);
}

ZTResult CLauncherCustomerPlugin::setRemoteLoggingLevel_(const ZTString& name) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CLauncherCustomerPluginBase::setRemoteLoggingLevel(%s)", name.c_str());
  std::shared_ptr<IRdlLogging> logging;
  const ZTResult r = services_.getRdlLogging ? services_.getRdlLogging(logging) : ZTResult(ZTError::eNotFound);
  if (r.isError() || !logging) return ztResultAt(r.isError() ? r : ZTResult(ZTError::eNullPointer), ZT_HERE);
  const char16_t* names[] = {u"Off", u"Terse", u"Normal", u"Full"};
  for (int32_t i = 0; i < 4; ++i)
    if (repliesSameNoCase(name, names[i])) return logging->setRemoteLoggingMode(i);
  if (!repliesSameNoCase(name, u"Default")) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Unknown log level: %s", name.c_str());
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::handleConfigurableOptions_(const ZTContainer& reply) {
  bool flag = false;
  if (!reply.getBool(u"CorporateAccount", flag).isError()) {
    Preferences::setCorporateAccount(flag);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Received configurable option %s = %s", u"CorporateAccount", yesNo(flag));
  }
  if (!reply.getBool(u"AllowControlDisabled", flag).isError()) {
    Preferences::setAllowControlDisabled(flag);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Received configurable option %s = %s", u"AllowControlDisabled", yesNo(flag));
  }
  handleLogOptions_(reply);
  ZTString probe;
  if (reply.getString(u"Probe", probe).isError()) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Received configurable option %s = %s", u"Probe", probe.c_str());
  bool before = false;
  Preferences::getEnableProbing(before);
  const bool now = repliesSame(probe, u"On");
  Preferences::setEnableProbing(now);
  if (!before && now) setTimer_(1, 60000);
}

void CLauncherCustomerPlugin::handleProbeSchedule_(const ZTContainer& reply) {
  bool enabled = true;
  if (!Preferences::getEnableProbing(enabled).isError() && !enabled) return;
  ZTString userId;
  uint64_t salt = 0;
  if (!Preferences::readString(u"UserId", ePrefUser, Preferences::productKey(), userId).isError()) {
    int64_t parsed = 0;
    if (!userId.toInt64(parsed, 16).isError()) salt = static_cast<uint64_t>(parsed);
  }
  const ZTResult r = probes_->start(reply, static_cast<uint32_t>(salt & 0xFFFFFFFFu));
  if (r.isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - failed to update probing manager",
          u"CLauncherCustomerPluginBase::handleBTGetProbeSchedResponse()");
    setTimer_(1, kHourMs);
    return;
  }
  int32_t validity = 0;
  int64_t ms = reply.getInt32(u"Validity", validity).isError() ? Preferences::getTimerInterval(u"getProbeSched", 24)
                                                               : static_cast<int64_t>(validity) * 1000;
  if (ms < 600000) ms = 600000;
  setTimer_(1, ms);
}

void CLauncherCustomerPlugin::handleExpertInfo_(const ZTContainer& reply) {
  ZTString email, name;
  std::vector<ZTContainer> experts;
  if (reply.getContainerArray(u"ExpertList", experts).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s not included in response",
          u"CLauncherCustomerPluginBase::handleBTGetExpertInfoResponse()", u"ExpertList");
    Preferences::getExpertEmail(email);
    Preferences::getExpertName(name);
  } else {
    for (const ZTContainer& expert : experts) {
      if (!expert.getString(u"ExpertEmail", email).isError()) Preferences::setExpertEmail(email);
      if (!expert.getString(u"ExpertName", name).isError()) Preferences::setExpertName(name);
    }
  }
  ZTContainer info;
  info.setString(u"ExpertEmail", email);
  info.setString(u"ExpertName", name);
  sendUIContainer_(56, info);
}

void CLauncherCustomerPlugin::notifierReadyEvent() { evNotifierReady_.set(); }

void CLauncherCustomerPlugin::notificationEvent(int32_t id) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::notificationEvent()";
  if (!broker_ && id != 11 && id != 12) {
    setTimer_(id, 100);
    return;
  }
  switch (id) {
    case 0:
      runTask_(BrokerMethods::getRDLAddr(this));
      break;
    case 1: {
      ZTString userId;
      Preferences::readString(u"UserId", ePrefUser, Preferences::productKey(), userId);
      runTask_(BrokerMethods::getProbeSched(userId, this));
      break;
    }
    case 2: {
      const ZTResult r = checkVersion(false);
      if (r.getCode() != ZTError::eNoError && r.getCode() != ZTError::eIncomplete)
        ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"eNotifyUpdateVersion - error while performing AVC.");
      break;
    }
    case 8:
      doAuthenticateHost();
      break;
    case 10: {
      bool invalid = false;
      if (!Preferences::getPasswordPrivacyInvalid(invalid).isError() && invalid) credentialsInvalidEvent();
      break;
    }
    case 11:
      initConnection(0);
      break;
    case 12:
      retryUILaunch_();
      break;
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unhandled event (%d)", kOp, id);
      break;
  }
}

ZTResult CLauncherCustomerPlugin::setConnectionStatus() {
  int32_t status = 3;
  if (connection_.getStableStatus(status).isError()) status = 3;
  int32_t value = 0;
  if (status == 3) value = 4;
  else if (status == 2) value = 3;
  else if (inSession_()) value = 7;
  else if (status == 0 || status == 1) value = 6;
  else return ZTError::eNoError;
  if (value != lastConnectionStatus_ && lastConnectionStatus_ == 3 && value == 6) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s re-authenticating the host - old status = %d, new status = %d",
          u"CLauncherCustomerPluginBase::setConnectionStatus()", lastConnectionStatus_, value);
    doAuthenticateHost();
  }
  lastConnectionStatus_ = value;
  sendUI_(32, value);
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::doAuthenticateHost() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::doAuthenticateHost()";
  if (!Preferences::hasUnattendedSetup()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - skipping authenticateHost call", kOp);
    return;
  }
  auto action = std::make_shared<CAction>();
  action->setAction(CAction::eAuthenticateHost);
  action->setTrigger(CAction::eTray);
  action->setDownload(CAction::eDownloadNone);
  if (performAction(action).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Unable to set up unattended support.  Disabling", kOp);
    unattendedSetUp_ = false;
  }
}

void CLauncherCustomerPlugin::userAuthenticatedEvent(const ZTString&, const ZTContainer& reply, int32_t) {
  handleConfigurableOptions_(reply);
}

void CLauncherCustomerPlugin::tokenClearedEvent() {}

ZTResult CLauncherCustomerPlugin::saveRejoinRecord(int32_t customerId) {
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kRejoinKey, u"", 0, 0));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(dataMutex_);
  ZTResult r = entry->writeString(u"IsUnattendedSession", unattendedSession_ ? u"true" : u"false");
  if (!r.isError()) r = entry->writeDWORD(u"CustomerId", static_cast<uint32_t>(customerId));
  if (!r.isError() && unattendedSession_) r = entry->writeBinary(u"RejoinSecret", rejoinSecret_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CLauncherCustomerPlugin::loadRejoinRecord() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::loadRejoinRecord()";
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kRejoinKey, u"", 0, 0));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(dataMutex_);
  // A restart after a reboot that left no record has no session to rejoin.
  const bool found = entry->valueExists(u"CustomerId").getCode() == ZTStatus::eYes ||
                     entry->valueExists(u"IsUnattendedSession").getCode() == ZTStatus::eYes;
  uint32_t id = 0;
  ZTResult r = entry->readDWORD(u"CustomerId", id, 0);
  if (r.isError()) r.logError(u"%s - CustomerId", kOp);
  else customerId_ = static_cast<int32_t>(id);
  ZTString unattended;
  r = entry->readString(u"IsUnattendedSession", unattended, u"");
  if (r.isError()) r.logError(u"%s - IsUnattendedSession", kOp);
  unattendedSession_ = repliesSameNoCase(unattended, u"true");
  if (unattendedSession_) {
    r = entry->readBinary(u"RejoinSecret", rejoinSecret_, ZTMemBlock());
    if (r.isError()) r.logError(u"%s - RejoinSecret", kOp);
  }
  deleteRejoinRecord();
  return found ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNotFound, ZT_HERE);
}

ZTResult CLauncherCustomerPlugin::deleteRejoinRecord() {
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(kRejoinKey, u"", 0, 0));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  for (const char16_t* name : {u"CustomerId", u"IsUnattendedSession", u"RejoinSecret"}) entry->deleteValue(name);
  return ZTError::eNoError;
}
