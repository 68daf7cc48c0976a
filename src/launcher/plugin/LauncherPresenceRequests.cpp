// The server's requests that reach the launcher through presence.
#include "launcher/access/CAccessPolicy.h"
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

namespace {
constexpr const char16_t* kRequestOp = u"CLauncherCustomerPluginBase::rpcEvent()";
bool presenceNameIs(const ZTString& a, const char16_t* b) { return a.compare(b).getCode() == ZTStatus::eEqualTo; }
}  // namespace

void CLauncherCustomerPlugin::rpcEvent(const ZTContainer& record) {
  ZTString name;
  ZTContainer params;
  record.getString(u"Name", name);
  record.getContainer(u"Parameters", params);
  if (!presenceNameIs(name, u"requestUnattendedSupport")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unknown %s callback received from presence manager", kRequestOp,
          name.c_str());
    return;
  }
  ZTString email;
  int64_t key = -1;
  if (params.getString(u"ExpertEmail", email).isError() || params.getInt64(u"ExpertKey", key).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - missing parameters from requestUnattendedSupport", kRequestOp);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  if (unattendedSession_) {
    const bool closing = actionManager_ && actionManager_->anyClosing();
    if (key == lastRequestExpertKey_ && !closing) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
            u"%s - not handling unattended session request because we're already in an unattended session w/ same expert",
            kRequestOp);
      return;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          key == lastRequestExpertKey_
              ? u"%s - not handling unattended session request because we're still shutting down an unattended session w/ same expert"
              : u"%s - not handling unattended session request because we're already getting into an unattended session w/ someone else",
          kRequestOp);
    runTask_(BrokerMethods::acceptConnection(hat_, 2, key, false, this));
    return;
  }
  params.setBool(u"AlreadyAcceptedRequest", false);
  doHandleUnattendedRequest(params);
  lastRequestExpertKey_ = key;
}

ZTResult CLauncherCustomerPlugin::doHandleUnattendedRequest(const ZTContainer& request) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::doHandleUnattendedRequest()";
  if (!broker_ || !actionManager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  const bool inSession = inSession_() || unattendedSession_;
  const bool closing = actionManager_->anyClosing();
  int64_t key = -1;
  if (request.getInt64(u"ExpertKey", key).isError()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - no ExpertKey", kOp);
  const bool lockedOut = accessPolicy_ && !accessPolicy_->isNotLockedOut();
  int32_t reason = 0;
  if (accessBlocked_ || closing || inSession || lockedOut) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - rejecting unattended session request blocked (%s), inSession(%s) lockedOut(%s)",
          kOp, accessBlocked_ ? u"true" : u"false", inSession ? u"true" : u"false", lockedOut ? u"true" : u"false");
    reason = lockedOut ? 4 : accessBlocked_ ? 3 : 2;
  } else if (actionManager_->sessionCount() == 0) {
    sendUIBool_(44, false);
    sessionEndedDialog_ = false;
    unattendedSession_ = true;
    auto action = std::make_shared<CAction>();
    action->setAction(CAction::eUnattendedRequest);
    action->setTrigger(CAction::eTray);
    action->setDownload(CAction::eDownloadNone);
    action->params() = request;
    action->params().setBool(u"IsUserPresent", true);
    action->params().setString(u"HAT", hat_);
    performAction(action);
    return ZTError::eNoError;
  } else {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unable to join unattended session because join flow already in progress", kOp);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - rejecting unattended session - maxSessions (%s)", kOp, u"1");
    reason = 2;
  }
  runTask_(BrokerMethods::acceptConnection(hat_, reason, key, false, this));
  return ZTError::eNoError;
}
