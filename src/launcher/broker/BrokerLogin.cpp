// The broker login: an SRP exchange over createBAT, initBAT and finishBAT, then the account's
// options under the new ticket.
#include <memory>

#include "crypto/srp/ZTSrpSession.h"
#include "crypto/srp/ZTSrpV1V0Client.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerServices.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

constexpr char16_t kOp[] = u"BrokerInterface::authenticateUser()";

struct LoginState {
  const char16_t* methods[3] = {u"createBAT", u"initBAT", u"finishBAT"};
  int32_t next = 0;
  int64_t batKey = -1;
  int64_t entityKey = -1;
  ZTString bat{true};
  ZTContainer reply;
  ZTResult callResult{ZTError::eNoError};
};

// One broker call of the exchange with the request the SRP step made.
void callNext(LoginState& s, ZTContainer& request) {
  if (s.next >= 3) {
    s.callResult = ZTResult(ZTError::eUnexpected, u"%s - no method left to call", kOp);
    return;
  }
  const char16_t* method = s.methods[s.next];
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - issuing %s request", kOp, method);
  if (s.next == 0) request.setString(u"Product", BrokerServices::kProduct);
  else request.setInt64(u"BATKey", s.batKey);
  s.reply.clear();
  s.callResult = BrokerInterface::call(BrokerServices::kAuth, method, BrokerServices::kTimeoutMs, request, s.reply);
  if (s.next++ == 0 && !s.callResult.isError() && s.reply.getInt64(u"BATKey", s.batKey).isError()) {
    s.callResult = ZTResult(ZTError::eUnexpected, u"createBat response does not contain BAT_KEY");
  }
}

void readTicket(LoginState& s) {
  if (s.reply.getString(u"BAT", s.bat).isError()) {
    s.callResult = ZTResult(ZTError::eUnexpected, u"finishBAT response does not contain BAT");
  }
  if (s.reply.getInt64(u"EntityKey", s.entityKey).isError()) {
    s.entityKey = -1;
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - finishBAT did not return EntityKey", kOp);
  }
}

}  // namespace

ZTResult BrokerInterface::authenticateUser(const ZTString& user, const ZTString& password, ZTContainer& out) {
  ZTUTF8String user8(user), password8(password);
  std::shared_ptr<ZTSrpSession> client;
  ZTResult r = ZTSrpV1V0Client::create(user8, password8, client, true);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  LoginState s;
  ZTResult step = ZTStatus::eNeedData;
  bool first = true;
  while (step.getCode() == ZTStatus::eNeedData && !s.callResult.isError()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - continuing authentication", kOp);
    ZTContainer request;
    step = client->process(first ? ZTContainer() : s.reply, request);
    first = false;
    if (step.getCode() == ZTError::eNoError) readTicket(s);
    else if (step.getCode() == ZTStatus::eNeedData) callNext(s, request);
  }
  ZTResult outcome = s.callResult.isError() ? s.callResult : step;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - outcome %d", kOp, outcome.getCode());
  if (outcome.getCode() == 7402) {
    int32_t minutes = 10;
    if (s.reply.getInt32(u"MinutesLockedOutFor", minutes).isError()) {
      minutes = 10;
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - SoftLockOutException does not contain MinutesLockedOutFor",
            kOp);
    }
    out.setInt32(u"MinutesLockedOutFor", minutes);
    return outcome;
  }
  if (outcome.isError()) return outcome;
  ZTContainer options;
  r = getOptions(s.bat, options);
  out = options;
  if (r.isError()) {
    r.appendMessage(u"%s - getOptions() call failed (%d)", kOp, r.getCode());
    return r;
  }
  out.setString(u"BAT", s.bat);
  out.setInt64(u"EntityKey", s.entityKey);
  return ZTError::eNoError;
}
