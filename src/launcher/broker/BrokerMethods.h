// The broker task kinds: one per broker method, each filling its request as the broker reads it.
// The listener and the service are fixed by the kind; the caller queues the task on the broker
// worker (BrokerInterface::addTask).
#pragma once

#include <cstdint>
#include <memory>

#include "launcher/broker/BrokerTask.h"

namespace BrokerMethods {

using Task = std::shared_ptr<BrokerTask>;

// The id of the getCompanies task: the characters b, t, g, c.
inline constexpr int32_t kGetCompaniesTaskId = 0x62746763;

Task getRDLAddr(IBrokerTaskListener* listener);
Task getLogOptions(IBrokerTaskListener* listener);
Task getProbeSched(const ZTString& machineId, IBrokerTaskListener* listener);
Task acceptConnection(const ZTString& hat, int32_t rejectReason, int64_t expertKey, bool accepted,
                      IBrokerTaskListener* listener);
Task getUnattendedSessionRequest(const ZTString& hat, int64_t expertKey, IBrokerTaskListener* listener);
Task getExpertInfo(int64_t machineKey, const ZTString& machineSecret, IBrokerTaskListener* listener);
Task authenticateHost(int64_t machineKey, const ZTString& machineSecret, IBrokerTaskListener* listener);
Task joinMeeting(int64_t meetingId, const ZTString& machineId, const ZTString& origin, const ZTString& customerName,
                 IBrokerTaskListener* listener);
Task pollForSessionJoin(const ZTString& hat, int64_t expertKey, IBrokerTaskListener* listener);
Task getVersionInfo(int32_t build, IBrokerTaskListener* listener);
// `object` is handed on with the update-check answer.
Task checkForUpdate(bool isAssistant, int64_t machineKey, std::shared_ptr<void> object,
                    IBrokerTaskListener* listener);

struct SetupRequest {
  int64_t unattendedSetupToken = -1;  // the token form when not -1, else the login form
  ZTString bat;
  ZTString nickname;
  bool replaceNickname = false;
  ZTString customerKey;
  ZTString uuid;
  bool inSession = false;
  ZTString companyContext;
};
Task setup(const SetupRequest& request, IBrokerTaskListener* listener);
Task updateCustomerKey(const ZTString& machineSecret, int64_t machineKey, const ZTString& customerKey,
                       IBrokerTaskListener* listener);

struct UnentitleRequest {
  ZTString hat;
  int64_t expertKey = -1;
  bool unregister = false;
  int32_t unentitleReason = 0;
  int64_t machineKey = -1;
  ZTString machineSecret;
};
Task unentitleExpert(const UnentitleRequest& request, IBrokerTaskListener* listener);
// Counts each company's machines ("getMachineCount") before the listener hears the reply.
Task getCompanies(const ZTString& bat, IBrokerTaskListener* listener);
Task bind(const ZTString& presenceToken, const ZTString& presenceDomain, IBrokerTaskListener* listener);
Task unbind(const ZTString& presenceDomain, IBrokerTaskListener* listener);

}  // namespace BrokerMethods
