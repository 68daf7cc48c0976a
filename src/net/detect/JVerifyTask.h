// Detection's checks before a route is used: the detect logger that narrates each stage of an
// attempt, and the verification of a spec, which connects along it once (through the proxy's
// authentication when the attempt saw a challenge) and remembers a success in the spec's
// verified flag, so that later verifications of the same spec are immediate.
#pragma once

#include <cstdint>
#include <memory>

#include "net/auth/JAuthResolveConnector.h"
#include "net/connect/JConnectionTask.h"
#include "net/detect/JAttemptInfo.h"
#include "net/sched/JTimerTask.h"
#include "net/stage/JStage.h"

namespace comm::dodiv {

class JStageSequence;

// Wraps one stage: "Detect: %s to %s" when it starts, "Detect: %s to %s stage %u/%u >%s<" when it
// ends. A stage without a name is passed through silently.
class JDetectLogStage : public JStageWrapper {
 public:
  JDetectLogStage(std::shared_ptr<JStage> inner, ZTString name, ZTString description)
      : JStageWrapper(std::move(inner)), name_(std::move(name)), description_(std::move(description)) {}
  void onStageStarted() override;
  void onStageSucceeded() override;
  void onStageFailed(ZTResult result) override;
  void onStageTimedOut() override;

 private:
  void logEnd(const char16_t* outcome);
  ZTString name_;
  ZTString description_;
};

class JVerifyTask;

class JVerifyOwner {
 public:
  virtual ~JVerifyOwner() = default;
  virtual void onVerified(JVerifyTask& task) = 0;
  virtual void onVerifyFailed(JVerifyTask& task, const ZTResult& result) = 0;
  virtual void onVerifyTimedOut(JVerifyTask& task) = 0;
};

class JVerifyTask : public JDeadlineTask, private JConnectionTaskListener, private JAuthResolveListener {
 public:
  static constexpr int32_t kMaxVerifyMs = 30000;

  JVerifyTask(const JConnectCore& core, JVerifyOwner* owner) : core_(core), owner_(owner) {}
  ~JVerifyTask() override;

  // `verified` is shared with the owner and outlives the task.
  void setSpec(std::shared_ptr<ConnSpec> spec, std::shared_ptr<JAttemptInfo> info, uint32_t target,
               const ZTString& label, std::shared_ptr<bool> verified);
  void start(JScheduler& scheduler, int32_t timeoutMs);
  void cancel();
  const ZTString& description() const { return description_; }
  const std::shared_ptr<ConnSpec>& spec() const { return spec_; }
  // The time-out armed by the last start.
  int32_t armedMs() const { return armedMs_; }

 private:
  void connect(bool authenticated);
  void stopConnection();
  void onTimeout() override;
  void succeeded();
  void failed(const ZTResult& result);

  void onConnectionConnected(JConnectionTask&, const std::shared_ptr<JSocket>&) override { succeeded(); }
  void onConnectionFailed(JConnectionTask&, const ZTResult& result) override { failed(result); }
  void onConnectionTimedOut(JConnectionTask&) override { onTimeout(); }
  void onAuthResolveConnected(JAuthResolveConnector&, const std::shared_ptr<JSocket>&) override { succeeded(); }
  void onAuthResolveFailed(JAuthResolveConnector&, const ZTResult& result) override { failed(result); }
  void onAuthResolveTimedOut(JAuthResolveConnector&) override { onTimeout(); }

  const JConnectCore& core_;
  JVerifyOwner* owner_;
  std::shared_ptr<ConnSpec> spec_;
  std::shared_ptr<JAttemptInfo> info_;
  uint32_t target_ = 0;
  ZTString label_;
  std::shared_ptr<bool> verified_;
  bool useAuth_ = false;
  bool retryAuth_ = false;
  bool running_ = false;
  int32_t armedMs_ = 0;
  JScheduler* scheduler_ = nullptr;
  ZTString description_;
  std::unique_ptr<JConnectionTask> plain_;
  std::unique_ptr<JAuthResolveConnector> authenticated_;
};

}  // namespace comm::dodiv
