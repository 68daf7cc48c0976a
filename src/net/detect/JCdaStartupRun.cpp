#include <algorithm>

#include "net/config/DOdivConfig.h"
#include "net/connect/JLastGoodLoader.h"
#include "net/detect/JCdaRuns.h"
#include "net/spec/ConnSpecStore.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

bool portAcceptable(const JPortList& ports, uint32_t port) {
  return std::find(ports.begin(), ports.end(), static_cast<int32_t>(port)) != ports.end();
}

}  // namespace

JCdaStartupRun::~JCdaStartupRun() { stopTasks(); }

void JCdaStartupRun::start(JScheduler& scheduler, int32_t allottedMs) {
  scheduler_ = &scheduler;
  running_ = true;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Started CDA Startup, address count = %u, allotted time = %ums",
        context_.provider->addressTable().addressCount(), static_cast<uint32_t>(allottedMs));
  timeout_.startTimer(scheduler, allottedMs);
  resolving_ = 0;
  readStored();
  if (lastGood_) {
    lastGood_->start(scheduler, timeout_.remainingTime());
    return;
  }
  resolveNext();
}

// The manual specs, and the loader of the last good one unless only the manual ones are to be
// used. Each stored spec of a port the provider does not connect to is dropped.
void JCdaStartupRun::readStored() {
  stored_.clear();
  lastGood_.reset();
  if (!context_.config) return;
  const JConnRegistry& registry = context_.config->registry();
  const int32_t protocol = context_.provider->protocol()->number;
  const JPortList& ports = context_.provider->getTarget();
  JManualSettings switches(registry.manual());
  switches.read();
  if (!switches.manualEnabled() || switches.useAutomatic())
    lastGood_ = std::make_unique<JLastGoodLoader>(registry, static_cast<uint32_t>(protocol),
                                                  std::vector<uint32_t>(ports.begin(), ports.end()),
                                                  static_cast<JLastGoodListener*>(this));
  readManual(
      registry, protocol,
      [&](const ConnSpec& entry) {
        if (!portAcceptable(ports, entry.TargetPort)) {
          ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Ignoring LastGood settings due to port mismatch");
          return;
        }
        auto spec = std::make_shared<ConnSpec>(entry);
        spec->sources.first |= kManualBit;
        stored_.push_back(std::move(spec));
      },
      nullptr);
}

// The last good spec comes first, with its proxy's address resolved; the manual ones follow.
void JCdaStartupRun::onLastGood(const std::shared_ptr<ConnSpec>& spec) {
  if (!running_) return;
  if (spec) {
    spec->sources.first |= kLastGoodBit;
    candidates_.push_back(JCdaResult{-1, spec, std::make_shared<JAttemptInfo>()});
  }
  resolveNext();
}

// The stored specs' proxy hosts are resolved one after the other; one that does not resolve is
// dropped.
void JCdaStartupRun::resolveNext() {
  while (running_ && resolving_ < stored_.size()) {
    const std::shared_ptr<ConnSpec>& spec = stored_[resolving_];
    if (spec->proxyKind != ProxyKind::eNone && !spec->proxyHost.empty()) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Resolving proxy address %s", spec->proxyHost.c_str());
      resolver_.resolve(spec->proxyHost, *scheduler_);
      return;
    }
    candidates_.push_back(JCdaResult{-1, spec, std::make_shared<JAttemptInfo>()});
    ++resolving_;
  }
  if (running_) storedRead();
}

void JCdaStartupRun::onAddressesResolved(const JIpList& addresses) {
  if (!running_ || resolving_ >= stored_.size()) return;
  if (!addresses.empty()) {
    stored_[resolving_]->proxyAddress = addresses.front();
    candidates_.push_back(JCdaResult{-1, stored_[resolving_], std::make_shared<JAttemptInfo>()});
  }
  ++resolving_;
  resolveNext();
}

void JCdaStartupRun::onResolutionFailed(const ZTResult&) { onAddressesResolved(JIpList()); }

void JCdaStartupRun::storedRead() {
  if (candidates_.empty()) {
    report();
    return;
  }
  *verified_ = false;
  if (context_.provider->addressTable().addressCount() > 1) probeTimer_.startTimer(*scheduler_, kSecondProbeMs);
  probe();
  if (probesRunning_ == 0 && !probeTimer_.timerRunning()) report();
}

// One probe of the first candidate against the table's current address; the table then moves on.
// The protocol decides whether the candidate has a probe at all; without one it stays unverified.
void JCdaStartupRun::probe() {
  uint32_t address = 0;
  ZTMemBlock block;
  JServerAddressTable& table = context_.provider->addressTable();
  if (!table.current(address, block)) return;
  table.advance(true);
  const JCdaResult& candidate = candidates_.front();
  JProbeRequest request;
  request.address = address;
  request.serverId = std::make_shared<ZTMemBlock>(block);
  request.label = u"CDA Startup";
  std::shared_ptr<JProbe> made =
      context_.provider->protocol()->createProbeForSpec(candidate.spec, request, context_.provider->getTarget());
  if (!made) return;
  JProbe& started = *made;
  probes_.push_back(std::move(made));
  ++probesRunning_;
  started.start(*context_.core, *scheduler_, static_cast<JProbeListener*>(this), timeout_.remainingTime());
}

void JCdaStartupRun::secondProbe() {
  if (!running_ || *verified_) return;
  probe();
  if (probesRunning_ == 0) report();
}

void JCdaStartupRun::onProbeConnected(JProbe&) {
  if (!running_) return;
  *verified_ = true;
  probeTimer_.cancelTimer();
  if (probesRunning_ > 0) --probesRunning_;
  context_.provider->results().push_back(candidates_.front());
  report();
}

void JCdaStartupRun::onProbeFailed(JProbe&, const ZTResult&) {
  if (!running_) return;
  if (probesRunning_ > 0) --probesRunning_;
  probeEnded();
}

// Without a verified probe the run ends once no probe runs and none is still to come.
void JCdaStartupRun::probeEnded() {
  if (probesRunning_ == 0 && !probeTimer_.timerRunning()) report();
}

void JCdaStartupRun::report() {
  if (reported_) return;
  reported_ = true;
  stopTasks();
  context_.owner->onRunFinished();
}

void JCdaStartupRun::stop() {
  reported_ = true;
  stopTasks();
}

void JCdaStartupRun::stopTasks() {
  running_ = false;
  timeout_.cancelTimer();
  probeTimer_.cancelTimer();
  resolver_.cancel();
  // Not destroyed here: the loader's report may be what ended the run.
  if (lastGood_) lastGood_->cancel();
  for (const auto& task : probes_) task->cancel();
}

// ---- factories ----

namespace {

JCdaRunContext runContext(JJediSpecProvider& provider, JCdaRunOwner& owner) {
  JCdaRunContext context;
  context.provider = &provider;
  context.owner = &owner;
  context.config = provider.config();
  context.core = std::make_shared<JBoundConnectCore>(provider.config(), provider.auth());
  return context;
}

}  // namespace

std::unique_ptr<JCdaRun> JJediCdaRuns::makeStartup(JJediSpecProvider& provider, JCdaRunOwner& owner) {
  return std::make_unique<JCdaStartupRun>(runContext(provider, owner));
}

std::unique_ptr<JCdaRun> JJediCdaRuns::makeFull(JJediSpecProvider& provider, JCdaRunOwner& owner) {
  return std::make_unique<JFullCdaRun>(runContext(provider, owner));
}

JSpecProviderPtr JJediSpecProviderFactory::create(const JPortList&) {
  return std::make_shared<JJediSpecProvider>(jediProtocol(), std::make_shared<JJediCdaRuns>());
}

}  // namespace comm::dodiv
