// What the nodes of one matchmaking flow share: the flow data record, the clock the polling node
// sleeps on, and the flow callback through which nodes report outcomes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// Monotonic milliseconds and sleeping; tests replace it so that a minute of polling runs at once.
class FlowClock {
 public:
  virtual ~FlowClock() = default;
  virtual int64_t nowMs();
  virtual void sleepMs(int32_t ms);
};

class IFlowCallback {
 public:
  virtual ~IFlowCallback() = default;
  virtual ZTResult sessionJoined(const ZTContainer& joinReply) = 0;
  virtual ZTResult sessionJoinError(const ZTContainer& reply) = 0;
  virtual ZTResult wrongBuild(const ZTContainer& versionInfo) = 0;
  virtual ZTResult unattendedSetup(const ZTContainer& record) = 0;
  virtual ZTResult unattendedRemoved(const ZTContainer& record) = 0;
  virtual ZTResult actionCancelled(int32_t code) = 0;
};

// Where a new unattended access code goes (session control's authentication manager makes and
// stores its SRP salt and verifier); null drops it. The process sets it once.
using AccessCodeStore = std::function<ZTResult(const ZTString& accessCode)>;
void setAccessCodeStore(AccessCodeStore store);
ZTResult storeAccessCode(const ZTString& accessCode);

struct MMFlowData {
  ZTString websiteUrl;
  ZTString origin;  // no node sets it: "Origin" goes out empty
  int32_t build = 0;
  ZTString bat;
  int32_t lockoutMinutes = 0;
  ZTString expertEmail;
  ZTString password;
  int64_t machineKey = -1;
  ZTString machineSecret;
  int64_t expertKey = -1;
  ZTString expertName;
  ZTString hat;
  ZTString presenceDomain;
  bool access = false;
  ZTContainer actionParams;
  int64_t meetingId = -1;
  ZTString customerName;
  // The last login's failure, for the node that asked for it.
  ZTResult loginResult;
  // Support keys the customer may still try in this flow.
  int32_t keyAttemptsLeft = 10;
  std::shared_ptr<FlowClock> clock = std::make_shared<FlowClock>();
};
