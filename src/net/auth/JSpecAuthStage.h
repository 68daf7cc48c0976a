// One combination of an authenticated connection through a proxy: an authenticator's scheme, a
// challenge it answers and a credential kind. The stage connects over a connection task of its
// own, on a copy of the spec that carries the choice; with the prompt flag it first acquires
// credentials (which may ask the user) and asks again, up to five times, when the proxy refuses
// them.
//
// Within its sequence the stage reports succeeded when the combination did not work (the next
// one is tried), failed with 2000 when it connected (the sequence stops) and timed out when time
// ran out. Credentials are never logged. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/auth/JAuthServices.h"
#include "net/connect/JConnectionTask.h"
#include "net/sched/JTimerTask.h"
#include "net/stage/JStage.h"

namespace comm::dodiv {

// Receives the connection of the stage that connected, with the spec it connected by.
class JAuthConnectionSink {
 public:
  virtual ~JAuthConnectionSink() = default;
  virtual void onAuthConnection(const std::shared_ptr<JSocket>& socket) = 0;
};

// The authentication choice of one stage.
struct JSpecAuthChoice {
  int32_t scheme = 0;
  uint32_t kind = 0;  // JAuthCredential
  ZTString challenge;
  JCredentialsKey realmKey;    // (scheme, realm of the challenge)
  JCredentialsKey addressKey;  // (scheme, "%s : %hu" of the proxy)
  bool prompt = false;
};

class JSpecAuthStage : public JStage,
                       public JDeadlineTask,
                       private JCredentialsCallback,
                       private JConnectionTaskListener {
 public:
  static constexpr uint32_t kMaxRetries = 5;

  // `spec` is the connector's: it takes the stage's copy once the stage connects. `target`: the
  // server's address (network order).
  JSpecAuthStage(const JConnectCore& core, std::shared_ptr<JAuthServices> services, std::shared_ptr<ConnSpec> spec,
                 uint32_t target, std::shared_ptr<bool> verified, JSpecAuthChoice choice, JAuthConnectionSink* sink);
  ~JSpecAuthStage() override;

  void start(JScheduler& scheduler) override;
  void cancel() override;
  void onTimeout() override;

  const JSpecAuthChoice& choice() const { return choice_; }
  const ZTString& logPrefix() const { return prefix_; }

 private:
  void acquireCredentials();
  void beginAuthConnection();
  // Ends the stage's work: no timer, no acquisition, no connection task left running.
  void stopWork();
  // The combination did not work: the sequence goes on with the next.
  void giveWay();
  void endTimedOut();

  void onUseLogonCredentials() override;
  void onCredentialsAvailable(const JCredentials&) override;
  void onCredentialsCancelled() override;
  void onCredentialsFailed(const ZTResult& result) override;
  void onCredentialsTimeout() override;

  void onConnectionConnected(JConnectionTask& task, const std::shared_ptr<JSocket>& socket) override;
  void onConnectionFailed(JConnectionTask& task, const ZTResult& result) override;
  void onConnectionCancelled(JConnectionTask& task) override;
  void onConnectionTimedOut(JConnectionTask& task) override;

  const JConnectCore& core_;
  std::shared_ptr<JAuthServices> services_;
  std::shared_ptr<ConnSpec> spec_;
  std::shared_ptr<ConnSpec> copy_;
  uint32_t target_;
  std::shared_ptr<bool> verified_;
  JSpecAuthChoice choice_;
  JAuthConnectionSink* sink_;
  std::unique_ptr<JConnectionTask> connection_;
  // Earlier tries' tasks, one of which may still be on the call stack; dropped at the next start.
  std::vector<std::unique_ptr<JConnectionTask>> retired_;
  uint32_t retries_ = 0;
  bool acquiring_ = false;
  bool done_ = true;
  ZTString prefix_;
};

}  // namespace comm::dodiv
