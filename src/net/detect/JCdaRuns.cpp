#include "net/detect/JCdaRuns.h"

#include <algorithm>

#include "net/config/DOdivConfig.h"
#include "net/connect/JLastGoodLoader.h"
#include "net/discovery/JProxySourceTable.h"
#include "net/spec/ConnSpecStore.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr uint32_t kRunsTlsPort = 443;

// Where discovered proxies come from, most trusted first.
struct SourcePlace {
  uint32_t bit;
  const char16_t* name;
};
constexpr SourcePlace kPlaces[] = {
    {ProxySource::eIeSettings, u"IE"},
    {ProxySource::eFirefoxSettings, u"Firefox"},
    {ProxySource::eNetscapeSettings, u"Netscape"},
    {ProxySource::eRegistry, u"Registry"},
    {ProxySource::eIeScript, u"IE script"},
    {ProxySource::eFirefoxScript, u"Firefox script"},
    {ProxySource::eNetscapeScript, u"Netscape script"},
    {ProxySource::eWpadScript, u"WPAD script"},
};

bool acceptable(const JPortList& ports, uint32_t port) {
  return std::find(ports.begin(), ports.end(), static_cast<int32_t>(port)) != ports.end();
}

uint64_t runNowMs() { return ZTSystemTime::milliseconds(); }

}  // namespace

std::vector<JRouteOffer> JDirectRoutes::routes() const {
  std::vector<JRouteOffer> offers;
  ConnSpec base;
  base.Proto = 1;
  if (acceptable(ports_, kRunsTlsPort)) {
    base.TargetPort = kRunsTlsPort;
    offers.push_back({JCdaAttempt::Variant::eTlsDirect, base});
  }
  for (const int32_t port : ports_) {
    if (port <= 0 || port > 0xFFFF || static_cast<uint32_t>(port) == kRunsTlsPort) continue;
    base.TargetPort = static_cast<uint32_t>(port);
    offers.push_back({JCdaAttempt::Variant::eDirect, base});
  }
  if (acceptable(ports_, kRunsTlsPort)) {
    base.TargetPort = kRunsTlsPort;
    offers.push_back({JCdaAttempt::Variant::eTransparent, base});
  }
  return offers;
}

std::vector<std::shared_ptr<const JDetectionSource>> makeDetectionSources(const JFoundProxyMap& found,
                                                                          const JPortList& ports) {
  std::vector<std::shared_ptr<const JDetectionSource>> sources{std::make_shared<JDirectRoutes>(ports)};
  std::vector<std::vector<ConnSpec>> byPlace(std::size(kPlaces));
  std::vector<ConnSpec> elsewhere;
  for (const auto& [key, record] : found.entries()) {
    ConnSpec proxy;
    proxy.Proto = 1;
    proxy.proxyKind = std::get<0>(key);
    proxy.proxyAddress = std::get<1>(key);
    proxy.proxyPort = std::get<2>(key);
    proxy.sources = {record.sources, record.extra};
    // The port a SOCKS route asks for at the server (the HTTP proxy route always asks for 443).
    proxy.TargetPort =
        acceptable(ports, kRunsTlsPort) || ports.empty() ? kRunsTlsPort : static_cast<uint32_t>(ports.front());
    const auto place = std::find_if(std::begin(kPlaces), std::end(kPlaces),
                                    [bits = record.sources](const SourcePlace& p) { return (bits & p.bit) != 0; });
    if (place == std::end(kPlaces)) {
      elsewhere.push_back(proxy);
    } else {
      byPlace[static_cast<size_t>(place - std::begin(kPlaces))].push_back(proxy);
    }
  }
  for (size_t i = 0; i < byPlace.size(); ++i)
    if (!byPlace[i].empty()) sources.push_back(std::make_shared<JDiscoveredProxies>(kPlaces[i].name, byPlace[i]));
  if (!elsewhere.empty()) sources.push_back(std::make_shared<JDiscoveredProxies>(u"Other", elsewhere));
  return sources;
}

// ---- full run ----

JFullCdaRun::~JFullCdaRun() { stop(); }

void JFullCdaRun::setSources(std::vector<std::shared_ptr<const JDetectionSource>> sources) {
  sources_ = std::move(sources);
  sourcesGiven_ = true;
}

void JFullCdaRun::start(JScheduler& scheduler, int32_t allottedMs) {
  scheduler_ = &scheduler;
  JServerAddressTable& table = context_.provider->addressTable();
  if (table.addressCount() == 0) {
    report();
    return;
  }
  running_ = true;
  timeout_.startTimer(scheduler, allottedMs);
  startMs_ = runNowMs();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Started FULL CDA, address count = %u, allotted time = %ums",
        table.addressCount(), static_cast<uint32_t>(allottedMs));
  failed_ = 0;
  if (sourcesGiven_ || !context_.config) {
    if (!sourcesGiven_) sources_ = makeDetectionSources(JFoundProxyMap(), context_.provider->getTarget());
    attempt();
    return;
  }
  discover();
}

// Once per run: what proxies there are does not depend on the server address.
void JFullCdaRun::discover() {
  uint32_t first = 0;
  ZTMemBlock block;
  context_.provider->addressTable().current(first, block);
  discovery_ = std::make_unique<JSniffEngine>(*scheduler_, static_cast<JSniffEngineListener*>(this), ipToString(first));
  const JProxySourceTable& table = context_.config->proxySources();
  for (const auto& factory : table.scriptProcessors()) discovery_->addProcessorFactory(factory);
  const auto& lists = table.lists();
  discovery_->run(lists.empty() ? JSnifferSourceList() : lists.back(),
                  std::min(kDiscoveryMs, timeout_.remainingTime()));
}

void JFullCdaRun::onSniffFinished(bool) {
  if (!running_) return;
  sources_ = makeDetectionSources(discovery_->found(), context_.provider->getTarget());
  attempt();
}

void JFullCdaRun::setDetectors(JCdaTask& task) {
  const std::shared_ptr<const JConnectCore> core = context_.core;
  std::vector<JCdaTask::DetectorMaker> makers;
  for (const auto& source : sources_)
    makers.push_back(
        [core, source]() -> std::unique_ptr<JDetector> { return std::make_unique<JSourceDetector>(*core, source); });
  bool manualEnabled = false;
  bool useAutomatic = true;
  std::vector<ConnSpec> entries;
  if (context_.config) {
    const JConnRegistry& registry = context_.config->registry();
    JManualSettings switches(registry.manual());
    switches.read();
    manualEnabled = switches.manualEnabled();
    useAutomatic = switches.useAutomatic();
    if (manualEnabled)
      readManual(
          registry, context_.provider->protocol()->number,
          [&entries](const ConnSpec& entry) { entries.push_back(entry); }, nullptr);
  }
  auto manual = [core, entries]() -> std::unique_ptr<JDetector> {
    return std::make_unique<JManualDetector>(*core, entries);
  };
  task.setDetectors(manual, std::move(makers), manualEnabled, useAutomatic);
}

void JFullCdaRun::attempt() {
  uint32_t address = 0;
  ZTMemBlock block;
  if (!context_.provider->addressTable().current(address, block)) {
    taskEnded();
    return;
  }
  if (task_) ended_.push_back(std::move(task_));
  task_ = std::make_unique<JCdaTask>(address, std::make_shared<ZTMemBlock>(block), static_cast<JCdaTaskOwner*>(this));
  setDetectors(*task_);
  task_->start(*scheduler_, timeout_.remainingTime());
}

void JFullCdaRun::onRouteVerified(JCdaTask&, const JFoundRoute& route) {
  context_.provider->results().push_back(JCdaResult{-1, route.spec, route.info});
}

void JFullCdaRun::onCdaTaskEnded(JCdaTask&, bool) { taskEnded(); }

void JFullCdaRun::taskEnded() {
  if (!running_) return;
  JServerAddressTable& table = context_.provider->addressTable();
  if (!context_.provider->results().empty()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Connection Detection success, ellapsed time = %u ms",
          static_cast<uint32_t>(runNowMs() - startMs_));
    report();
    return;
  }
  const uint32_t count = table.addressCount();
  if (count == 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"FULL CDA, no more addresses");
    report();
    return;
  }
  ++failed_;
  table.advance(true);
  if (failed_ < count) {
    attempt();
    return;
  }
  failed_ = 0;
  pause_.startTimer(*scheduler_, kPauseMs);
}

void JFullCdaRun::paused() {
  if (!running_) return;
  if (context_.provider->addressTable().addressCount() > 0) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"FULL CDA, pause finished");
    attempt();
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"FULL CDA, no more addresses after pause");
  report();
}

void JFullCdaRun::timedOut() {
  if (!running_) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"FULL CDA, timeout");
  report();
}

void JFullCdaRun::report() {
  if (reported_) return;
  reported_ = true;
  stop();
  context_.owner->onRunFinished();
}

void JFullCdaRun::stop() {
  running_ = false;
  timeout_.cancelTimer();
  pause_.cancelTimer();
  if (discovery_) discovery_->stop();
  if (task_) task_->cancel();
}

}  // namespace comm::dodiv
