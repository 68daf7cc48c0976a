// CAppSec: the end-to-end authentication of the local participant. It does not run the SRP
// exchange itself: it builds security-policy specs through its policy, hands them to the core
// session manager's createKeys, authenticate or becomeAuthenticator, and learns the outcome from
// the membership events of groups 7 (authenticated) and 8 (authenticators).
//
// Threads: the authentication entries run on the caller's thread and block it up to the time
// limit (300 s). Group and session events arrive on the core's delivery threads and only set
// flags, except that a self-join of group 8 tries to become an authenticator there. Lock order:
// the event lock before the main lock; both are recursive.
//
// The session secret, salt and verifier are kept in secure storage (zeroed when released) and
// never reach a log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"
#include "sessioncontrol/core/CCoreEventProvider.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/core/ICoreEventListener.h"
#include "sessioncontrol/plugin/AppSecPolicyBase.h"

class CAppSec : public ICoreEventListener {
 public:
  static constexpr int32_t kTimeLimitMs = 300000;

  // `clock` drives the waits (the system clock when empty).
  explicit CAppSec(std::shared_ptr<CCoreSession> core, std::shared_ptr<ICoreClock> clock = nullptr);
  ~CAppSec() override;

  // The reference registered as the core-event listener; set by the owner after construction.
  void setSelf(const std::weak_ptr<CAppSec>& self) { self_ = self; }
  // 2021 when a policy is installed already.
  ZTResult setPolicy(const std::shared_ptr<CAppSecPolicyBase>& policy);

  // The three entries; each answers 2021 once this participant is set up.
  ZTResult authenticate(const ZTMemBlock& secretBytes);
  ZTResult authenticateUnattended(const ZTMemBlock& salt, const ZTMemBlock& verifier);
  ZTResult authenticateUnattendedAfterRestart(const ZTMemBlock& salt, const ZTMemBlock& verifier,
                                              const ZTMemBlock& secretBytes);

  ZTResult handleCoreEvent(const CCoreEvent& event) override;
  ZTResult testAndBecomeAuthenticator_();

  ZTResult setSessionSecret(const ZTString& secret);
  // The base64 text of the bytes becomes the secret.
  ZTResult setSessionSecretBytes(const ZTMemBlock& bytes);
  ZTResult setSaltAndVerifier(const ZTMemBlock& salt, const ZTMemBlock& verifier);
  ZTResult makeSaltAndVerifier(const ZTString& password);
  ZTResult makeSaltAndVerifierFromBytes(const ZTMemBlock& bytes);

  bool isSetup();
  bool becameAuthenticator();

 private:
  ZTResult run();
  ZTResult createE2EKeys();
  ZTResult authenticateToAuthenticator();
  ZTResult authenticateWithRetry();
  ZTResult becomeAuthenticator();
  ZTResult subscribe();
  ZTResult finishRun();
  ZTResult beginEntry(bool unattended, bool restarted);
  // Polls `done` every `stepMs` (or the time left) until it holds, the limit passes or the
  // session ends; answers `done`'s last value.
  bool waitUntil(const std::function<bool()>& done, int32_t stepMs);
  // One wait of `stepMs`, or of the time left when shorter; ends early when the session ends.
  void sleepStep(int32_t stepMs);
  bool timeUp();
  int32_t myId();
  bool joinedAuthenticated();

  std::shared_ptr<CCoreSession> core_;
  std::shared_ptr<ICoreClock> clock_;
  std::weak_ptr<CAppSec> self_;
  std::shared_ptr<CAppSecPolicyBase> policy_;
  std::shared_ptr<CCoreEventProvider> events_;
  uint64_t startMs_ = 0;

  ZTCriticalSection lock_;
  bool unattended_ = false;
  bool restarted_ = false;
  bool isSetup_ = false;
  bool becameAuthenticator_ = false;
  std::atomic<bool> sessionEnded_{false};
  ZTEvent ended_;
  ZTString sessionSecret_{true};
  ZTMemBlock salt_;
  ZTMemBlock verifier_;

  ZTCriticalSection eventLock_;
  bool joinedAuthenticated_ = false;
  bool inAuthenticatorGroup_ = false;
};
