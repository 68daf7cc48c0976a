#include "net/discovery/JSniffEngine.h"

#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTTimeout.h"

namespace comm::dodiv {

// The immediate task that runs the sniffers; cut from the engine when the run ends first.
class JSniffEngine::SniffPass : public JSchedulerTask {
 public:
  explicit SniffPass(JSniffEngine* engine) : JSchedulerTask(u"JSniffPass"), engine_(engine) {}
  void run(JScheduler&) override {
    if (JSniffEngine* engine = engine_) {
      engine_ = nullptr;
      engine->runSniffers();
    }
  }
  void clearEngine() { engine_ = nullptr; }
  // The run's time limit, for the sniffers that wait.
  std::shared_ptr<ZTTimeout> deadline = std::make_shared<ZTTimeout>();

 private:
  JSniffEngine* engine_;
};

JSniffEngine::JSniffEngine(JScheduler& scheduler, JSniffEngineListener* owner, ZTString targetAddress)
    : scheduler_(scheduler), owner_(owner), target_(std::move(targetAddress)) {
  passScheduler_.bind(scheduler);
}

JSniffEngine::~JSniffEngine() { stop(); }

ZTString JSniffEngine::describe(const JSnifferSourceList& sources) {
  if (sources.empty()) return u"(none)";
  ZTString text;
  for (const auto& factory : sources) {
    if (!text.empty()) text += u";";
    text += factory->name();
  }
  return text;
}

void JSniffEngine::run(const JSnifferSourceList& sources, int32_t timeLimitMs) {
  stop();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JSniffEngine: run %s, %d ms", describe(sources).c_str(), timeLimitMs);
  sources_ = sources;
  found_ = JFoundProxyMap();
  running_ = true;
  collector_ = std::make_unique<JProxyCollector>(scheduler_, static_cast<JResolvedProxyListener*>(this), &work_);
  scripts_ = std::make_unique<JScriptRunTable>(scheduler_, *collector_, target_, &work_);
  for (const auto& factory : processorFactories_) scripts_->addProcessorFactory(factory);
  // The pass counts as work, so that the run cannot end before every sniffer has run.
  work_.begin();
  startTimer(scheduler_, timeLimitMs);
  pass_ = std::make_shared<SniffPass>(this);
  pass_->deadline->set(timeLimitMs);
  scheduler_.addImmediateTask(pass_);
}

void JSniffEngine::runSniffers() {
  const std::shared_ptr<ZTTimeout> deadline = pass_->deadline;
  pass_.reset();
  const JSniffTargets targets{collector_.get(), scripts_.get(), &scheduler_, &work_,
                              [deadline] { return deadline->isExpired() ? 0 : deadline->waitTime(); }};
  // A copy: a sniffer cannot end the run (the pass holds it open), but the list stays fixed.
  const JSnifferSourceList sources = sources_;
  for (const auto& factory : sources) {
    if (!running_) return;
    auto sniffer = factory->make(targets);
    if (!sniffer) continue;
    sniffers_.push_back(sniffer);
    sniffer->handleSniff();
  }
  work_.end();
}

void JSniffEngine::stop() { finish(false, false); }

void JSniffEngine::onTimeout() { finish(true, true); }

void JSniffEngine::onWorkDone() { finish(false, true); }

void JSniffEngine::onProxyResolved(const JResolvedProxy& proxy, const JProxySources& record) {
  found_.add(proxy, record);
  if (owner_) owner_->onProxyFound(proxy, record);
}

void JSniffEngine::finish(bool timedOut, bool tellOwner) {
  if (!running_) return;
  running_ = false;
  cancelTimer();
  if (pass_) {
    pass_->clearEngine();
    if (JScheduler* scheduler = passScheduler_.get()) scheduler->removeTask(pass_.get());
    pass_.reset();
  }
  if (scripts_) scripts_->cancel();
  if (collector_) collector_->cancel();
  work_.reset();
  sniffers_.clear();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JSniffEngine: run ended%s", timedOut ? u" (time limit)" : u"");
  if (tellOwner && owner_) owner_->onSniffFinished(timedOut);
}

}  // namespace comm::dodiv
