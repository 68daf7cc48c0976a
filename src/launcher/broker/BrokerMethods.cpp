#include "launcher/broker/BrokerMethods.h"

#include <vector>

#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerServices.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"

namespace BrokerMethods {
namespace {

using namespace BrokerServices;

void logged(const ZTResult& r) {
  if (r.isError()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s", u"BrokerMethods", r.getMessage());
}

Task make(IBrokerTaskListener* listener, const char16_t* method, const char16_t* service, int32_t id = 0) {
  return std::make_shared<BrokerTask>(listener, method, service, id);
}

// Refuses to run outside the worker; on 7207 the reply names the session for the version fetch.
class JoinMeetingTask : public BrokerTask {
 public:
  JoinMeetingTask(IBrokerTaskListener* listener, int64_t meetingId)
      : BrokerTask(listener, u"joinMeeting", kSupport), meetingId_(meetingId) {}
  ZTResult doCall(ZTContainer& reply, ZTThread* worker) override {
    if (!worker) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ZTResult r = BrokerTask::doCall(reply, worker);
    if (r.getCode() == 7207) logged(reply.setInt64(u"MeetingID", meetingId_));
    return r;
  }

 private:
  int64_t meetingId_;
};

// Adds the broker's clock less the local tick count in the middle of the call.
class ProbeSchedTask : public BrokerTask {
 public:
  explicit ProbeSchedTask(IBrokerTaskListener* listener) : BrokerTask(listener, u"getProbeSched", kServerManagement) {}
  ZTResult doCall(ZTContainer& reply, ZTThread* worker) override {
    const uint64_t before = pal::tickCount64();
    ZTResult r = BrokerTask::doCall(reply, worker);
    const uint64_t after = pal::tickCount64();
    if (r.getCode() == ZTError::eNoError && !(worker && worker->isStopping())) {
      int64_t brokerTime = 0;
      if (reply.getInt64(u"RDLTime", brokerTime).isError()) brokerTime = 0;
      const int64_t mean = static_cast<int64_t>(before + (after - before) / 2);
      logged(reply.setInt64(u"RDLTimeDelta", brokerTime - mean));
    }
    return r;
  }
};

// Success goes to updateCheckResponseEvent with the object the task holds.
class CheckForUpdateTask : public BrokerTask {
 public:
  CheckForUpdateTask(IBrokerTaskListener* listener, std::shared_ptr<void> object)
      : BrokerTask(listener, u"checkForUpdate", kDownload), object_(std::move(object)) {}
  void notifyListener(const ZTResult& result, const ZTContainer& reply) override {
    std::lock_guard<std::mutex> lock(_mxListener);
    if (!listener_) return;
    if (result.getCode() == ZTError::eNoError) listener_->updateCheckResponseEvent(method_, reply, object_);
    else listener_->brokerTaskFailedEvent(method_, result, reply);
  }

 private:
  std::shared_ptr<void> object_;
};

// Asks for the companies, then for each company's machine count, which goes into the company's
// own container as "Count"; a count that fails, or a company without a key, is left without one.
class GetCompaniesTask : public BrokerTask {
 public:
  GetCompaniesTask(IBrokerTaskListener* listener, const ZTString& bat)
      : BrokerTask(listener, u"getCompanies", kOptions, kGetCompaniesTaskId), bat_(bat) {}
  ZTResult doCall(ZTContainer& reply, ZTThread* worker) override {
    ZTResult r = BrokerTask::doCall(reply, worker);
    if (r.isError()) return r;
    std::vector<ZTContainer> companies;
    if (reply.getContainerArray(u"Companies", companies).isError()) return r;
    for (ZTContainer& company : companies) {
      if (worker && worker->isStopping()) break;  // nobody hears the outcome any more
      ZTString key;
      if (company.getString(u"CompanyKey", key).isError()) continue;  // nothing to count it by
      ZTContainer params, counted;
      logged(params.setString(u"BAT", bat_));
      logged(params.setString(u"CompanyContext", key));
      if (BrokerInterface::call(kUnattended, u"getMachineCount", timeoutMs_, params, counted).isError()) continue;
      int32_t count = 0;
      if (!counted.getInt32(u"Count", count).isError()) logged(company.setInt32(u"Count", count));
    }
    logged(reply.setContainerArray(u"Companies", companies));
    return r;
  }

 private:
  ZTString bat_;
};

}  // namespace

Task getRDLAddr(IBrokerTaskListener* listener) { return make(listener, u"getRDLAddr", kServerManagement); }

Task getLogOptions(IBrokerTaskListener* listener) {
  Task t = make(listener, u"getLogOptions", kOptions);
  BrokerInterface::addVersionParams(t->params());
  return t;
}

Task getProbeSched(const ZTString& machineId, IBrokerTaskListener* listener) {
  Task t = std::make_shared<ProbeSchedTask>(listener);
  logged(t->params().setString(u"MachineId", machineId));
  return t;
}

Task acceptConnection(const ZTString& hat, int32_t rejectReason, int64_t expertKey, bool accepted,
                      IBrokerTaskListener* listener) {
  Task t = make(listener, u"acceptConnection", kUnattended);
  ZTContainer& p = t->params();
  logged(p.setString(u"HAT", hat));
  logged(p.setInt32(u"RejectReason", rejectReason));
  logged(p.setInt64(u"ExpertKey", expertKey));
  logged(p.setBool(u"Accepted", accepted));
  logged(p.setInt32(u"Build", kBuild));
  return t;
}

static Task hatAndExpert(const char16_t* method, const ZTString& hat, int64_t expertKey, IBrokerTaskListener* l) {
  Task t = make(l, method, kUnattended);
  logged(t->params().setString(u"HAT", hat));
  logged(t->params().setInt64(u"ExpertKey", expertKey));
  return t;
}

static Task machineCredentials(const char16_t* method, int64_t key, const ZTString& secret, IBrokerTaskListener* l) {
  Task t = make(l, method, kUnattended);
  logged(t->params().setInt64(u"MachineKey", key));
  logged(t->params().setString(u"MachineSecret", secret));
  return t;
}

Task getUnattendedSessionRequest(const ZTString& hat, int64_t expertKey, IBrokerTaskListener* listener) {
  return hatAndExpert(u"getUnattendedSessionRequest", hat, expertKey, listener);
}

Task getExpertInfo(int64_t machineKey, const ZTString& machineSecret, IBrokerTaskListener* listener) {
  return machineCredentials(u"getExpertInfo", machineKey, machineSecret, listener);
}

Task authenticateHost(int64_t machineKey, const ZTString& machineSecret, IBrokerTaskListener* listener) {
  return machineCredentials(u"authenticateHost", machineKey, machineSecret, listener);
}

Task joinMeeting(int64_t meetingId, const ZTString& machineId, const ZTString& origin, const ZTString& customerName,
                 IBrokerTaskListener* listener) {
  Task t = std::make_shared<JoinMeetingTask>(listener, meetingId);
  ZTContainer& p = t->params();
  BrokerInterface::addVersionParams(p);
  BrokerInterface::addMachineParams(p);
  logged(p.setInt64(u"MeetingID", meetingId));
  logged(p.setString(u"MachineId", machineId));
  logged(p.setString(u"Origin", origin));
  logged(p.setInt32(u"commProtocolVersion", 15));
  logged(p.setString(u"CustomerName", customerName));
  return t;
}

Task pollForSessionJoin(const ZTString& hat, int64_t expertKey, IBrokerTaskListener* listener) {
  return hatAndExpert(u"pollForSessionJoin", hat, expertKey, listener);
}

Task getVersionInfo(int32_t build, IBrokerTaskListener* listener) {
  Task t = make(listener, u"getVersionInfo", kDownload);
  logged(t->params().setInt32(u"Build", build));
  return t;
}

Task checkForUpdate(bool isAssistant, int64_t machineKey, std::shared_ptr<void> object,
                    IBrokerTaskListener* listener) {
  Task t = std::make_shared<CheckForUpdateTask>(listener, std::move(object));
  BrokerInterface::addVersionParams(t->params());
  logged(t->params().setBool(u"IsAssistant", isAssistant));
  logged(t->params().setInt64(u"MachineKey", machineKey));
  return t;
}

Task setup(const SetupRequest& r, IBrokerTaskListener* listener) {
  Task t = make(listener, u"setup", kUnattended);
  ZTContainer& p = t->params();
  BrokerInterface::addMachineParams(p);
  const bool tokenForm = r.unattendedSetupToken != -1;
  if (tokenForm) logged(p.setInt64(u"UnattendedSetupToken", r.unattendedSetupToken));
  else logged(p.setString(u"BAT", r.bat));
  logged(p.setString(u"Nickname", r.nickname));
  logged(p.setBool(u"ReplaceNickname", r.replaceNickname));
  if (!r.customerKey.empty()) logged(p.setString(u"CustomerKey", r.customerKey));
  if (tokenForm) logged(p.setString(u"UUID", r.uuid));
  logged(p.setBool(u"InSession", r.inSession));
  logged(p.setBool(u"Blocked", false));
  logged(p.setBool(u"SoftLockout", false));
  if (!tokenForm) {
    if (!r.companyContext.empty()) logged(p.setString(u"CompanyContext", r.companyContext));
    logged(p.setString(u"UUID", r.uuid));
  }
  return t;
}

Task updateCustomerKey(const ZTString& machineSecret, int64_t machineKey, const ZTString& customerKey,
                       IBrokerTaskListener* listener) {
  Task t = make(listener, u"updateCustomerKey", kPasswordPrivacy);
  logged(t->params().setString(u"MachineSecret", machineSecret));
  logged(t->params().setInt64(u"MachineKey", machineKey));
  logged(t->params().setString(u"CustomerKey", customerKey));
  return t;
}

Task unentitleExpert(const UnentitleRequest& r, IBrokerTaskListener* listener) {
  Task t = make(listener, u"unentitleExpert", kUnattended);
  ZTContainer& p = t->params();
  logged(p.setString(u"HAT", r.hat));
  logged(p.setInt64(u"ExpertKey", r.expertKey));
  logged(p.setInt64(u"MachineKey", r.machineKey));
  logged(p.setString(u"MachineSecret", r.machineSecret));
  logged(p.setBool(u"Unregister", r.unregister));
  logged(p.setInt32(u"UnentitleReason", r.unentitleReason));
  return t;
}

Task getCompanies(const ZTString& bat, IBrokerTaskListener* listener) {
  Task t = std::make_shared<GetCompaniesTask>(listener, bat);
  logged(t->params().setString(u"BAT", bat));
  return t;
}

Task bind(const ZTString& presenceToken, const ZTString& presenceDomain, IBrokerTaskListener* listener) {
  Task t = make(listener, u"bind", kPresence);
  logged(t->params().setString(u"PresenceToken", presenceToken));
  logged(t->params().setString(u"PresenceDomain", presenceDomain));
  return t;
}

Task unbind(const ZTString& presenceDomain, IBrokerTaskListener* listener) {
  Task t = make(listener, u"unbind", kPresence);
  logged(t->params().setString(u"PresenceDomain", presenceDomain));
  return t;
}

}  // namespace BrokerMethods
