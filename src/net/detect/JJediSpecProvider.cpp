#include "net/detect/JJediSpecProvider.h"

#include <algorithm>

#include "net/spec/JConnSpecCache.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kCdaDriverPollMs = 20;

std::atomic<uint32_t> gProviderCount{0};

class StepAction : public JSchedulerAction {
 public:
  StepAction(JJediSpecProvider* provider, void (JJediSpecProvider::*step)()) : provider_(provider), step_(step) {}
  void run(JScheduler&) override { (provider_->*step_)(); }

 private:
  JJediSpecProvider* provider_;
  void (JJediSpecProvider::*step_)();
};

}  // namespace

void JAcquireSpecTrigger::executeTask() {
  if (receiver_ && spec_) receiver_->deliver(spec_);
}

class JJediSpecProvider::StartupOwner : public JCdaRunOwner {
 public:
  explicit StartupOwner(JJediSpecProvider& p) : p_(p) {}
  void onRunFinished() override { p_.startupFinished(); }

 private:
  JJediSpecProvider& p_;
};

class JJediSpecProvider::FullOwner : public JCdaRunOwner {
 public:
  explicit FullOwner(JJediSpecProvider& p) : p_(p) {}
  void onRunFinished() override { p_.fullFinished(); }

 private:
  JJediSpecProvider& p_;
};

JJediSpecProvider::JJediSpecProvider(JProtocolDescriptorPtr protocol, std::shared_ptr<JCdaRunFactory> runs)
    : JSpecProviderBase(std::move(protocol)),
      runs_(std::move(runs)),
      startupOwner_(std::make_unique<StartupOwner>(*this)),
      fullOwner_(std::make_unique<FullOwner>(*this)) {
  name_.format(u"cda%u", ++gProviderCount);
  driver_ = std::make_unique<JSchedulerDriver>(name_.c_str(), kCdaDriverPollMs);
}

JJediSpecProvider::~JJediSpecProvider() { stop(); }

void JJediSpecProvider::addServerAddresses(const JServerAddressesPtr& addresses) {
  JSpecProviderBase::addServerAddresses(addresses);
  if (addresses) addresses_.addGroup(*addresses);
}

void JJediSpecProvider::removeServerAddresses(const JServerAddressesPtr& addresses) {
  JSpecProviderBase::removeServerAddresses(addresses);
  if (addresses) addresses_.removeGroup(*addresses);
}

void JJediSpecProvider::setAuth(const std::shared_ptr<JAuthProviderService>& auth) {
  JSpecProviderBase::setAuth(auth);
  authProvider_ = auth;
}

void JJediSpecProvider::start() {
  stopping_ = false;
  const ZTResult started = driver_->start();
  if (started.isError()) {
    started.logWarning(u"JJediSpecProvider - the detection thread did not start");
    return;
  }
  post(&JJediSpecProvider::beginStartup);
}

void JJediSpecProvider::stop() {
  stopping_ = true;
  driver_->stop();
  driver_->joinThread();
  // The thread is gone: the runs end here.
  dropRuns();
}

void JJediSpecProvider::dropRuns() {
  if (startup_) startup_->stop();
  startup_.reset();
  if (full_) full_->stop();
  full_.reset();
  finished_.clear();
}

void JJediSpecProvider::post(void (JJediSpecProvider::*step)()) {
  driver_->injectAction(false, std::make_shared<StepAction>(this, step));
}

void JJediSpecProvider::acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) {
  if (!receiver) return;
  ConnSpecPtr spec;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (current_) {
      spec = current_->clone();
    } else {
      auto trigger = std::make_shared<JAcquireSpecTrigger>(receiver, &context);
      context.injectTask(trigger);
      requests_.push_back(std::move(trigger));
    }
  }
  if (spec) {
    receiver->deliver(spec);
    return;
  }
  redetect();
}

void JJediSpecProvider::cancel(const JSpecReceiverPtr& receiver) {
  std::vector<std::shared_ptr<JAcquireSpecTrigger>> withdrawn;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      if ((*it)->receiver_ != receiver) {
        ++it;
        continue;
      }
      withdrawn.push_back(*it);
      it = requests_.erase(it);
    }
  }
  // Taken off its scheduler too, so that no trigger waits there for ever.
  for (const auto& trigger : withdrawn) trigger->context_->withdrawTask(trigger);
}

void JJediSpecProvider::redetect() { post(&JJediSpecProvider::beginFull); }

bool JJediSpecProvider::mayBegin() const { return !stopping_ && !startup_ && !full_; }

void JJediSpecProvider::beginStartup() {
  finished_.clear();
  if (!mayBegin() || !runs_) return;
  results_.clear();
  startup_ = runs_->makeStartup(*this, *startupOwner_);
  if (startup_) startup_->start(driver_->scheduler(), kAllottedMs);
}

void JJediSpecProvider::beginFull() {
  finished_.clear();
  if (mayBegin()) beginFullUnguarded();
}

void JJediSpecProvider::beginFullUnguarded() {
  if (!runs_ || stopping_) return;
  results_.clear();
  full_ = runs_->makeFull(*this, *fullOwner_);
  if (full_) full_->start(driver_->scheduler(), kAllottedMs);
}

// Preferred first; equal ranks keep the order in which they entered. A rank is computed once.
void JJediSpecProvider::rankResults() {
  for (JCdaResult& result : results_)
    if (result.rank < 0) result.rank = protocol()->rank(result.spec.get(), result.outcome.get());
  std::stable_sort(results_.begin(), results_.end(),
                   [](const JCdaResult& a, const JCdaResult& b) { return a.rank < b.rank; });
}

void JJediSpecProvider::startupFinished() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"CDA Startup finished with %u spec",
        static_cast<uint32_t>(results_.size()));
  if (startup_) finished_.push_back(std::move(startup_));
  if (!results_.empty()) {
    rankResults();
    const ConnSpecPtr spec = results_.front().spec;
    results_.clear();
    publish(spec);
    return;
  }
  beginFullUnguarded();
}

void JJediSpecProvider::fullFinished() {
  if (full_) finished_.push_back(std::move(full_));
  if (results_.empty()) return;  // the requests wait for the next run
  rankResults();
  const ConnSpecPtr spec = results_.front().spec;
  results_.clear();
  publish(spec);
}

void JJediSpecProvider::publish(const ConnSpecPtr& spec) {
  if (!spec) return;
  ZTGuard<ZTCriticalSection> guard(&lock_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Publish spec to %u acquirers", static_cast<uint32_t>(requests_.size()));
  if (cache()) cache()->store(*spec);
  current_ = spec;
  for (const auto& trigger : requests_) {
    trigger->spec_ = spec->clone();
    trigger->event()->set();
  }
  requests_.clear();
}

ConnSpecPtr JJediSpecProvider::currentSpec() const {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return current_;
}

size_t JJediSpecProvider::waitingRequests() const {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return requests_.size();
}

}  // namespace comm::dodiv
