// What the coordinator and transport tests share: a security policy with small numbers, a clock
// the test moves, and a recorder of authentication attempts.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "e2esec/E2ESecSupport.h"
#include "runtime/core/ZTClock.h"
#include "sessioncontrol/core/ICoreCoordinator.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esectest {

// Supplies the policy, the time and the listener that a test hands to the code it exercises, each
// usable without the others. securityPolicy fills a whole policy around the channel numbers below,
// leaving ids, secret and poll delay to the caller. TestClock turns one shared offset into both
// time readings, and AttemptRecorder gathers calls under a lock until heard copies them out.
constexpr int32_t kConnectChannel = 30;
constexpr int32_t kOrganizerChannel = 31;
constexpr int32_t kParticipantChannel = 21;

inline CSecPolicySpec securityPolicy(int32_t me, int32_t authenticator, const char16_t* secret, int32_t pollMs = 5) {
  CSecPolicySpec p;
  p.setVersion(3);
  p.setMyParticipantId(me);
  p.setAuthenticatorId(authenticator);
  p.setMCastChannels({20, kParticipantChannel});
  p.setFanInChannels({kConnectChannel, kOrganizerChannel});
  p.setConnectChannel(kConnectChannel);
  p.setDefaultFanInChannel(kOrganizerChannel);
  p.setDefaultMCastChannel(kParticipantChannel);
  p.setChannelReadPolicy(1);
  p.setChannelPollDelayMS(pollMs);
  p.setPersistenceMS(20000);
  p.setDeferMessageBatchIntervalMS(1000);
  p.setMaxConcurrentAuthenticatees(10);
  p.setMaxAttemptsPerAuthenticatee(3);
  p.setAuthenticatorConnectionTimeout(50);
  p.setAuthenticateeConnectionTimeout(30);
  p.setSimpleCredential(secret);
  p.setAuthPolicies({CAuthModulePolicySpec(u"SRP", 0, ZTContainer())});
  return p;
}

inline ZTContainer asContainer(const CSecPolicySpec& p) { return p; }

// Real time, plus what the test adds; in fast mode each wait step moves it by a second.
class TestClock {
 public:
  // The three functions capture this, so the TestClock must outlive the returned E2EClock and its
  // copies.
  e2esec::E2EClock clock() {
    e2esec::E2EClock c;
    c.seconds = [this] { return static_cast<int64_t>(ZTSystemTime::seconds()) + offsetS.load(); };
    // The offset is in seconds and this reading in microseconds: an offset of 3 adds 3000000,
    // which keeps it in step with seconds.
    c.micros = [this] { return ZTClock::microseconds() + static_cast<uint64_t>(offsetS.load()) * 1000000; };
    c.sleepMs = [this](int32_t ms) {
      // Fast mode ignores the length asked for: a wait of 5 ms or of 5000 ms sleeps 1 ms and adds
      // one second, so thirty waits pass at least 30 seconds of test time.
      ZTSleep(fast ? 1 : ms);
      if (fast) offsetS += 1;
    };
    return c;
  }
  int64_t now() const { return static_cast<int64_t>(ZTSystemTime::seconds()) + offsetS.load(); }
  std::atomic<int64_t> offsetS{0};
  std::atomic<bool> fast{false};
};

class AttemptRecorder : public IAuthenticationAttemptListener {
 public:
  ZTResult successfulAuthenticationAttempt(int32_t id) override { return add(id, true); }
  ZTResult failedAuthenticationAttempt(int32_t id) override { return add(id, false); }
  std::vector<std::pair<int32_t, bool>> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

 private:
  ZTResult add(int32_t id, bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.emplace_back(id, ok);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::pair<int32_t, bool>> heard_;
};

}  // namespace e2esectest
