// The controls that run one authentication in each role. A control walks the policy's modules
// (AuthMachine), creates them by name through the factories, feeds them its connection's
// messages and takes their results.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/AuthMachine.h"
#include "e2esec/auth/SrpAuth.h"
#include "e2esec/transport/AuthTransportConnection.h"
#include "runtime/containers/ZTContainer.h"
#include "sessioncontrol/records/SecPolicy.h"

namespace e2esec {

class AuthTransport;
class KeyManager;
class SecControl;

// Module name to module maker; one registry per role for the whole process.
class AuthFactory {
 public:
  using Creator = std::function<std::unique_ptr<AuthCommon>()>;
  // The roles have separate registries so that one module name can stand for both ends: "SRP"
  // makes a SrpAuthServer here and a SrpAuthClient in authenticatees().
  static AuthFactory& authenticators();
  static AuthFactory& authenticatees();
  ZTResult registerCreator(const ZTString& name, Creator creator);
  ZTResult create(const ZTString& name, std::unique_ptr<AuthCommon>& module);

 private:
  std::mutex lock_;
  std::map<std::u16string, Creator> creators_;
};

// Shared part of both roles: it owns the modules, passes messages to the current one and turns
// results into state_. The role decides in _instanceAuthModule how a module is made and started.
class AuthControlCommon : public IAuthResultSink,
                          public ISecurityMessageReceiver,
                          public std::enable_shared_from_this<AuthControlCommon> {
 public:
  static constexpr int32_t kSucceeded = 0;
  // The initial state, and the one kept between modules; kSucceeded and kFailed are the endings.
  static constexpr int32_t kPending = 1;
  static constexpr int32_t kFailed = 2;

  ~AuthControlCommon() override;
  ZTResult handleAuthResult(bool success, bool quit) override;
  ZTResult receiveMessage(const SecurityMessage& message, int32_t sender) override;
  int32_t state() const { return state_; }
  bool quit() const { return quit_; }
  const std::shared_ptr<AuthTransportConnection>& connection() const { return connection_; }
  ZTContainer& resultContainer() { return result_; }

 protected:
  // Expects the caller to hold lock_, which lets AuthenticatorControl do more work in the same
  // locked scope.
  ZTResult handleAuthResultLocked(bool success, bool quit);
  // Called for the first module and again from handleAuthResultLocked for each following one, so
  // an implementation must cope with a current module that is still running.
  virtual ZTResult _instanceAuthModule(const ZTString& name) = 0;
  void install(std::unique_ptr<AuthCommon> module);

  // Not owned; it must outlive the control.
  SecControl* securityControl_ = nullptr;
  std::shared_ptr<KeyManager> keyManager_;
  std::shared_ptr<AuthTransport> transport_;
  AuthMachine machine_;
  // Atomic because waitForOutcome polls it without taking lock_.
  std::atomic<int32_t> state_{kPending};
  std::atomic<bool> quit_{false};
  // Null in an authenticatee before _authenticate connects and again after disconnect, so users
  // check it first.
  std::shared_ptr<AuthTransportConnection> connection_;
  ZTContainer result_;
  // Recursive because a module can report its result, and so start its successor, while
  // receiveMessage holds the lock.
  std::recursive_mutex lock_;
  std::unique_ptr<AuthCommon> current_;
  // Modules replaced while one of them was running; they go with the control.
  std::vector<std::unique_ptr<AuthCommon>> retired_;
  // A copy taken by init, so later modules of the conversation run under the same policy as the
  // first.
  CSecPolicySpec policy_;
};

// Serves one incoming connection; SecControl::onAuthenticateeConnection makes a new one for each
// connection it accepts.
class AuthenticatorControl : public AuthControlCommon {
 public:
  ~AuthenticatorControl() override;
  ZTResult init(SecControl* securityControl, const std::shared_ptr<AuthTransport>& transport,
                const std::shared_ptr<KeyManager>& keyManager, const CSecPolicySpec& policy,
                const std::shared_ptr<AuthTransportConnection>& connection, bool lastAttempt);
  ZTResult handleAuthResult(bool success, bool quit) override;
  ZTResult receiveMessage(const SecurityMessage& message, int32_t sender) override;

 protected:
  ZTResult _instanceAuthModule(const ZTString& name) override;

 private:
  // Fixed at init from the peer's earlier failures and handed to each module as quitOnFailure.
  bool lastAttempt_ = false;
};

// Serves one outgoing attempt, whose caller waits in _authenticate while messages and results come
// in through the base class.
class AuthenticateeControl : public AuthControlCommon {
 public:
  static constexpr int32_t kDefaultTimeoutS = 30;
  // Also the usual delay before a settled state_ or a leave-early mark is noticed.
  static constexpr int32_t kWaitStepMs = 50;

  // The clock supplies both the time and the sleep of the wait loop, so a substitute clock
  // controls timeouts completely.
  explicit AuthenticateeControl(E2EClock clock = E2EClock::system()) : clock_(std::move(clock)) {}
  ~AuthenticateeControl() override;
  ZTResult init(SecControl* securityControl, const std::shared_ptr<AuthTransport>& transport,
                const std::shared_ptr<KeyManager>& keyManager, const CSecPolicySpec& policy);
  // Runs the conversation and waits for its outcome.
  ZTResult _authenticate(int32_t authenticatorId, const CSecPolicySpec& policy);
  // Takes no lock, so it can be called while _authenticate waits; the loop reads the mark on its
  // next pass and returns eEnd.
  void setLeaveEarly() { leaveEarly_ = true; }

 protected:
  ZTResult _instanceAuthModule(const ZTString& name) override;

 private:
  ZTResult waitForOutcome();
  void disconnect();

  E2EClock clock_;
  std::atomic<bool> leaveEarly_{false};
  int32_t myPartId_ = 0;
  // Seconds allowed since the last message sent, not for the whole conversation.
  int32_t timeoutS_ = kDefaultTimeoutS;
};

}  // namespace e2esec
