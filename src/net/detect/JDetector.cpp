#include "net/detect/JDetector.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JRouteOrder rankOrder() {
  return [](const JFoundRoute& a, const JFoundRoute& b) {
    return specRank(a.spec.get(), a.info != nullptr, a.info && a.info->ping) <
           specRank(b.spec.get(), b.info != nullptr, b.info && b.info->ping);
  };
}

// ---- candidate verifier ----

JCandidateVerifier::~JCandidateVerifier() { cancel(); }

void JCandidateVerifier::start(JScheduler& scheduler, const std::vector<JFoundRoute>& found, uint32_t target,
                               const JDeadlineTask& deadline) {
  scheduler_ = &scheduler;
  found_ = &found;
  target_ = target;
  deadline_ = &deadline;
  position_ = 0;
  running_ = true;
  next();
}

void JCandidateVerifier::next() {
  if (!running_) return;
  if (position_ >= found_->size() || deadline_->remainingTime() <= 0) {
    done();
    return;
  }
  const JFoundRoute& route = (*found_)[position_++];
  if (observer_) observer_->onCandidate(route);
  verify_ = std::make_unique<JVerifyTask>(core_, static_cast<JVerifyOwner*>(this));
  verify_->setSpec(route.spec, route.info, target_, ZTString(u"CDA"), route.verified);
  verify_->start(*scheduler_, deadline_->remainingTime());
}

void JCandidateVerifier::onVerified(JVerifyTask&) {
  if (!running_) return;
  if (listener_) listener_->onCandidateVerified((*found_)[position_ - 1]);
  if (verifyAll_) {
    next();
    return;
  }
  done();
}

void JCandidateVerifier::done() {
  if (!running_) return;
  running_ = false;
  if (listener_) listener_->onCandidatesDone();
}

void JCandidateVerifier::cancel() {
  running_ = false;
  if (verify_) verify_->cancel();
}

// ---- detector ----

JDetector::~JDetector() { cancelTimer(); }

void JDetector::configure(uint32_t target, std::shared_ptr<ZTMemBlock> targetBlock, JDetectorListener* listener,
                          JRouteOrder order) {
  target_ = target;
  targetBlock_ = std::move(targetBlock);
  listener_ = listener;
  order_ = std::move(order);
}

void JDetector::cancel() {
  finished_ = true;
  cancelTimer();
  verifier_.cancel();
}

void JDetector::onTimeout() {
  // The deadline ends collecting; verification stops at its next step.
}

void JDetector::verifyFound() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Detected %u connections to %s, source: %s",
        static_cast<uint32_t>(found_.size()), ipToString(target_).c_str(), sourceName_.c_str());
  if (order_) std::stable_sort(found_.begin(), found_.end(), order_);
  if (finished_) return;
  if (!scheduler_) {
    done();
    return;
  }
  verifier_.start(*scheduler_, found_, target_, *this);
}

void JDetector::onCandidateVerified(const JFoundRoute& route) {
  if (!finished_ && listener_) listener_->onRouteVerified(*this, route);
}

void JDetector::done() {
  if (finished_) return;
  finished_ = true;
  cancelTimer();
  if (listener_) listener_->onDetectorDone(*this);
}

// ---- source detector ----

JSourceDetector::JSourceDetector(const JConnectCore& core, std::shared_ptr<const JDetectionSource> source)
    : JDetector(core, source ? source->name() : ZTString()), source_(std::move(source)) {}

JSourceDetector::~JSourceDetector() {
  settle_.cancelTimer();
  group_.setListener(nullptr);
}

void JSourceDetector::start(JScheduler& scheduler, int32_t timeLeftMs) {
  scheduler_ = &scheduler;
  startTimer(scheduler, timeLeftMs);
  collecting_ = true;
  if (!stopped_ && source_) {
    for (const JRouteOffer& offer : source_->routes())
      group_.queueJob(std::make_shared<JCdaAttempt>(core_, offer.variant, offer.base, target_, collector()));
    for (const ConnSpec& proxy : source_->proxies()) {
      if (proxy.proxyKind == ProxyKind::eNone) continue;
      const auto variant =
          proxy.proxyKind == ProxyKind::eSocks ? JCdaAttempt::Variant::eSocks : JCdaAttempt::Variant::eHttpProxy;
      auto attempt = std::make_shared<JCdaAttempt>(core_, variant, proxy, target_, collector());
      // A "proxy" that is the server's own port is the server; a proxy on another port of the
      // server's machine is a proxy.
      if (proxy.proxyAddress == target_ && proxy.proxyPort == attempt->spec()->TargetPort) continue;
      group_.queueJob(std::move(attempt));
    }
  }
  group_.start(scheduler, remainingTime());
}

void JSourceDetector::onRouteFound(const std::shared_ptr<ConnSpec>& spec, const std::shared_ptr<JAttemptInfo>& info) {
  if (!collecting_) return;
  addFound(JFoundRoute{spec, info});
  if (!stopped_ && !settle_.timerRunning() && scheduler_) settle_.startTimer(*scheduler_, kAfterFirstFindMs);
}

void JSourceDetector::collectingEnded() {
  if (!collecting_) return;
  collecting_ = false;
  settle_.cancelTimer();
  group_.stop();
  verifyFound();
}

void JSourceDetector::cancel() {
  collecting_ = false;
  settle_.cancelTimer();
  group_.stop();
  JDetector::cancel();
}

// ---- manual detector ----

// Resolves one candidate's proxy host and writes the address into the candidate.
class JManualDetector::ResolveJob : public JStageGroupJob, private JProxyAddressResolverListener {
 public:
  explicit ResolveJob(std::shared_ptr<ConnSpec> candidate) : candidate_(std::move(candidate)) {}
  void start(JScheduler& scheduler) override {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Resolving proxy address %s", candidate_->proxyHost.c_str());
    resolver_.resolve(candidate_->proxyHost, scheduler);
  }
  void cancel() override { resolver_.cancel(); }

 private:
  void onAddressesResolved(const JIpList& addresses) override {
    if (!addresses.empty()) candidate_->proxyAddress = addresses.front();
    finish();
  }
  void onResolutionFailed(const ZTResult&) override { finish(); }
  void finish() {
    if (JStageGroup* g = group()) g->jobFinished(this, false);
  }

  std::shared_ptr<ConnSpec> candidate_;
  JProxyAddressResolver resolver_{this};
};

JManualDetector::JManualDetector(const JConnectCore& core, std::vector<ConnSpec> entries)
    : JDetector(core, ZTString(u"Manual")), entries_(std::move(entries)) {}

JManualDetector::~JManualDetector() { group_.setListener(nullptr); }

void JManualDetector::start(JScheduler& scheduler, int32_t timeLeftMs) {
  scheduler_ = &scheduler;
  startTimer(scheduler, timeLeftMs);
  candidates_.clear();
  for (const ConnSpec& entry : entries_) {
    auto candidate = entry.clone();
    candidate->OriginalDetector = SpecSource::eManual;
    const int32_t m = candidate->Method;
    if (m == ConnMethod::eDirect || m == ConnMethod::eTransparent || m == ConnMethod::eSsl) {
      candidates_.push_back(candidate);
    } else if (m == ConnMethod::eProxy || m == ConnMethod::eSocks) {
      candidate->proxyAddress = 0;
      candidates_.push_back(candidate);
      group_.queueJob(std::make_shared<ResolveJob>(candidate));
    }
  }
  resolving_ = true;
  group_.start(scheduler, remainingTime());
}

void JManualDetector::resolved() {
  if (!resolving_) return;
  resolving_ = false;
  for (const auto& candidate : candidates_) {
    const bool proxied = candidate->Method == ConnMethod::eProxy || candidate->Method == ConnMethod::eSocks;
    if (!proxied || candidate->proxyAddress != 0) addFound(JFoundRoute{candidate, std::make_shared<JAttemptInfo>()});
  }
  verifyFound();
}

void JManualDetector::cancel() {
  resolving_ = false;
  group_.stop();
  JDetector::cancel();
}

}  // namespace comm::dodiv
