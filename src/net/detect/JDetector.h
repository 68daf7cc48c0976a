// Connection detectors: one detection run against one server address tries them in turn. A
// detector collects candidate routes from one place, finds which reach the server, sorts them and
// verifies them one after the other until one verifies (or, asked to, all). The source detector
// tries the routes one proxy source offers and the proxies it discovered, at most nine attempts at
// a time, and stops waiting 8 s after the first route is found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/detect/JCdaAttempt.h"
#include "net/detect/JVerifyTask.h"
#include "net/dns/JProxyAddressResolver.h"

namespace comm::dodiv {

struct JFoundRoute {
  std::shared_ptr<ConnSpec> spec;
  std::shared_ptr<JAttemptInfo> info;
  std::shared_ptr<bool> verified = std::make_shared<bool>(false);
};

class JDetector;

class JDetectorListener {
 public:
  virtual ~JDetectorListener() = default;
  virtual void onDetectorDone(JDetector& detector) = 0;
  virtual void onRouteVerified(JDetector&, const JFoundRoute&) {}
};

// Orders found routes, preferred first; stable.
using JRouteOrder = std::function<bool(const JFoundRoute& a, const JFoundRoute& b)>;
// By the spec rank (ascending).
JRouteOrder rankOrder();

class JCandidateVerifierListener {
 public:
  virtual ~JCandidateVerifierListener() = default;
  virtual void onCandidateVerified(const JFoundRoute& route) = 0;
  // Once: every candidate was tried, one verified (unless all are to be), or the time is spent.
  virtual void onCandidatesDone() = 0;
};

// Told about each candidate before it is verified.
class JCandidateObserver {
 public:
  virtual ~JCandidateObserver() = default;
  virtual void onCandidate(const JFoundRoute& route) = 0;
};

// Verifies a detector's found routes one after the other, within the detector's deadline; stops
// at the first that verifies unless it is to verify all.
class JCandidateVerifier : private JVerifyOwner {
 public:
  JCandidateVerifier(const JConnectCore& core, JCandidateVerifierListener* listener)
      : core_(core), listener_(listener) {}
  ~JCandidateVerifier() override;
  void setVerifyAll(bool all) { verifyAll_ = all; }
  void setObserver(JCandidateObserver* observer) { observer_ = observer; }
  // `found` and `deadline` outlive the verification.
  void start(JScheduler& scheduler, const std::vector<JFoundRoute>& found, uint32_t target,
             const JDeadlineTask& deadline);
  // No report follows.
  void cancel();

 private:
  void next();
  void done();
  void onVerified(JVerifyTask& task) override;
  void onVerifyFailed(JVerifyTask&, const ZTResult&) override { next(); }
  void onVerifyTimedOut(JVerifyTask&) override { next(); }

  const JConnectCore& core_;
  JCandidateVerifierListener* listener_;
  JCandidateObserver* observer_ = nullptr;
  std::unique_ptr<JVerifyTask> verify_;
  const std::vector<JFoundRoute>* found_ = nullptr;
  const JDeadlineTask* deadline_ = nullptr;
  JScheduler* scheduler_ = nullptr;
  uint32_t target_ = 0;
  size_t position_ = 0;
  bool verifyAll_ = false;
  bool running_ = false;
};

class JDetector : public JDeadlineTask, private JCandidateVerifierListener {
 public:
  JDetector(const JConnectCore& core, ZTString sourceName) : core_(core), sourceName_(std::move(sourceName)) {}
  ~JDetector() override;
  void configure(uint32_t target, std::shared_ptr<ZTMemBlock> targetBlock, JDetectorListener* listener,
                 JRouteOrder order = rankOrder());
  void setVerifyAll(bool all) { verifier_.setVerifyAll(all); }
  void setCandidateObserver(JCandidateObserver* observer) { verifier_.setObserver(observer); }

  virtual void start(JScheduler& scheduler, int32_t timeLeftMs) = 0;
  virtual void cancel();
  size_t foundCount() const { return found_.size(); }
  const std::vector<JFoundRoute>& found() const { return found_; }
  const ZTString& sourceName() const { return sourceName_; }

 protected:
  void addFound(JFoundRoute route) { found_.push_back(std::move(route)); }
  // Logs the count, sorts, then has the candidate verifier verify in order.
  void verifyFound();
  void onTimeout() override;
  const JConnectCore& core_;
  JScheduler* scheduler_ = nullptr;
  uint32_t target_ = 0;
  std::shared_ptr<ZTMemBlock> targetBlock_;

 private:
  void done();
  void onCandidateVerified(const JFoundRoute& route) override;
  void onCandidatesDone() override { done(); }

  ZTString sourceName_;
  JDetectorListener* listener_ = nullptr;
  JRouteOrder order_;
  std::vector<JFoundRoute> found_;
  JCandidateVerifier verifier_{core_, static_cast<JCandidateVerifierListener*>(this)};
  bool finished_ = false;
};

// Where a source detector's routes come from.
struct JRouteOffer {
  JCdaAttempt::Variant variant;
  ConnSpec base;
};

class JDetectionSource {
 public:
  virtual ~JDetectionSource() = default;
  virtual ZTString name() const = 0;
  // The routes the source offers, in its order.
  virtual std::vector<JRouteOffer> routes() const { return {}; }
  // The proxies the source discovered (kind, address and port, sources).
  virtual std::vector<ConnSpec> proxies() const { return {}; }
};

class JSourceDetector : public JDetector, private JCdaCollector, private JStageGroupListener {
 public:
  static constexpr uint32_t kParallelAttempts = 9;
  static constexpr int32_t kAfterFirstFindMs = 8000;

  JSourceDetector(const JConnectCore& core, std::shared_ptr<const JDetectionSource> source);
  ~JSourceDetector() override;
  void start(JScheduler& scheduler, int32_t timeLeftMs) override;
  void cancel() override;
  void stopAttempts() { stopped_ = true; }
  size_t runningAttempts() const { return group_.runningJobs(); }

 private:
  class SettleTimer : public JTimerTask {
   public:
    explicit SettleTimer(JSourceDetector& owner) : owner_(owner) {}
    void onTimeout() override { owner_.collectingEnded(); }

   private:
    JSourceDetector& owner_;
  };

  void onRouteFound(const std::shared_ptr<ConnSpec>& spec, const std::shared_ptr<JAttemptInfo>& info) override;
  void onGroupFinished(bool) override { collectingEnded(); }
  void onGroupTimedOut() override { collectingEnded(); }
  void collectingEnded();
  JCdaCollector* collector() { return this; }

  std::shared_ptr<const JDetectionSource> source_;
  JStageGroup group_{static_cast<JStageGroupListener*>(this), kParallelAttempts};
  SettleTimer settle_{*this};
  bool stopped_ = false;
  bool collecting_ = false;
};

// The manual connection settings as routes: a direct, transparent or TLS entry as it stands, a
// proxy or SOCKS entry once its proxy host resolved (one that does not resolve is left out).
class JManualDetector : public JDetector, private JStageGroupListener {
 public:
  // `entries`: the manual records in entry order (method, port, proxy host text and port).
  JManualDetector(const JConnectCore& core, std::vector<ConnSpec> entries);
  ~JManualDetector() override;
  void start(JScheduler& scheduler, int32_t timeLeftMs) override;
  void cancel() override;

 private:
  class ResolveJob;
  void onGroupFinished(bool) override { resolved(); }
  void onGroupTimedOut() override { resolved(); }
  void resolved();

  std::vector<ConnSpec> entries_;
  std::vector<std::shared_ptr<ConnSpec>> candidates_;
  JStageGroup group_{static_cast<JStageGroupListener*>(this)};
  bool resolving_ = false;
};

}  // namespace comm::dodiv
