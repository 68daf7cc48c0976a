#include "net/discovery/JProxyCollector.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/discovery/JScriptRunTable.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;
using discoverytest::ipv4;
using discoverytest::RecordingSink;

namespace {

struct ResolvedLog : JResolvedProxyListener {
  void onProxyResolved(const JResolvedProxy& proxy, const JProxySources& record) override {
    proxies.push_back(proxy);
    records.push_back(record);
  }
  std::vector<JResolvedProxy> proxies;
  std::vector<JProxySources> records;
};

// Passes until `done` holds, bounded in count (each pass waits at most 5 ms).
template <class Done>
void pumpUntil(JScheduler& scheduler, Done done, int passes = 400) {
  passes *= static_cast<int>(tvqtest::timeScale());
  for (int i = 0; i < passes && !done(); ++i) scheduler.runOnce(5);
}

JProxyEntry http(const char16_t* host, uint16_t port) { return JProxyEntry{ProxyKind::eHttp, host, port}; }

TEST(ProxyCollectorTest, ResolvesOnceAndReportsAgainOnlyWhenTheRecordGrows) {
  JScheduler scheduler;
  ResolvedLog log;
  JProxyCollector collector(scheduler, &log);
  collector.reportProxy(http(u"localhost", 3128), {ProxySource::eIeSettings, 0});
  collector.reportProxy(http(u"localhost", 3128), {ProxySource::eFirefoxSettings, 0});
  EXPECT_EQ(collector.entries(), 1u);
  EXPECT_EQ(collector.pendingResolutions(), 1u) << "one resolution for both reports";
  EXPECT_TRUE(log.proxies.empty()) << "nothing before the host resolves";

  pumpUntil(scheduler, [&] { return !log.proxies.empty(); });
  ASSERT_EQ(log.proxies.size(), 1u);
  EXPECT_EQ(log.proxies[0].address, ipv4(127, 0, 0, 1));
  EXPECT_EQ(log.proxies[0].port, 3128);
  EXPECT_EQ(log.proxies[0].kind, ProxyKind::eHttp);
  EXPECT_EQ(log.records[0].sources, 1025u);

  collector.reportProxy(http(u"localhost", 3128), {ProxySource::eRegistry, 0});
  ASSERT_EQ(log.proxies.size(), 2u) << "a new bit reports again at once";
  EXPECT_EQ(log.records[1].sources, 1029u);
  collector.reportProxy(http(u"localhost", 3128), {ProxySource::eIeSettings, 0});
  EXPECT_EQ(log.proxies.size(), 2u) << "no new bit, no report";
}

TEST(ProxyCollectorTest, KindHostTextAndPortMakeSeparateEntries) {
  JScheduler scheduler;
  ResolvedLog log;
  JProxyCollector collector(scheduler, &log);
  collector.reportProxy(http(u"127.0.0.1", 80), {1, 0});
  collector.reportProxy(http(u"127.0.0.1", 81), {1, 0});
  collector.reportProxy(JProxyEntry{ProxyKind::eSocks, u"127.0.0.1", 80}, {1, 0});
  collector.reportProxy(http(u"localhost", 80), {1, 0});
  EXPECT_EQ(collector.entries(), 4u);
  EXPECT_EQ(log.proxies.size(), 3u) << "dotted quads resolve before reportProxy returns";
  EXPECT_EQ(collector.pendingResolutions(), 1u) << "the host text, not its address, names an entry";
}

TEST(ProxyCollectorTest, AHostThatDoesNotResolveIsNeverReported) {
  JScheduler scheduler;
  ResolvedLog log;
  JProxyCollector collector(scheduler, &log);
  collector.reportProxy(http(u"no-such-host.invalid", 8080), {ProxySource::eIeSettings, 0});
  pumpUntil(scheduler, [&] { return collector.pendingResolutions() == 0; }, 2000);
  ASSERT_EQ(collector.pendingResolutions(), 0u);
  collector.reportProxy(http(u"no-such-host.invalid", 8080), {ProxySource::eRegistry, 0});
  EXPECT_EQ(collector.entries(), 1u);
  EXPECT_TRUE(log.proxies.empty());
}

// A processor that finds its proxies in a later pass; counts how often it was made.
struct FakeProcessor : JScriptProcessor, JSchedulerTask {
  FakeProcessor(JScriptRun& run, std::vector<JProxyEntry> finds) : owner(run), finds(std::move(finds)) {}
  void start(JScheduler& scheduler) override {
    self = std::static_pointer_cast<FakeProcessor>(keep.lock());
    scheduler.addImmediateTask(self);
  }
  void run(JScheduler&) override {
    auto hold = std::move(self);
    if (cancelled) return;
    for (const auto& entry : finds) owner.addProxy(entry);
    owner.processorFinished(this);
  }
  void cancel() override { cancelled = true; }
  JScriptRun& owner;
  std::vector<JProxyEntry> finds;
  std::weak_ptr<JScriptProcessor> keep;
  std::shared_ptr<FakeProcessor> self;
  bool cancelled = false;
};

struct FakeProcessorFactory : JScriptProcessorFactory {
  std::shared_ptr<JScriptProcessor> make(const ZTString& script, const ZTString& target, JScriptRun& run) override {
    ++made;
    lastScript = zttest::narrow(script.c_str());
    lastTarget = zttest::narrow(target.c_str());
    auto processor = std::make_shared<FakeProcessor>(run, finds);
    processor->keep = processor;
    return processor;
  }
  std::vector<JProxyEntry> finds;
  int made = 0;
  std::string lastScript;
  std::string lastTarget;
};

TEST(ScriptRunTableTest, OneRunPerAddressReportsAgainWithTheGrownMask) {
  JScheduler scheduler;
  RecordingSink collector;
  auto factory = std::make_shared<FakeProcessorFactory>();
  factory->finds = {http(u"10.0.0.1", 8080), http(u"10.0.0.1", 8080), http(u"10.0.0.2", 3128)};
  JScriptRunTable table(scheduler, collector, u"http://127.0.0.1/");
  table.addProcessorFactory(factory);
  const ZTString script = u"http://127.0.0.1/proxy.pac";
  table.processScript(script, ProxySource::eIeScript);
  table.processScript(script, ProxySource::eNetscapeScript);
  ASSERT_NE(table.run(script), nullptr);
  EXPECT_EQ(table.run(script)->state(), JScriptRun::State::eRunning);
  EXPECT_TRUE(collector.reports.empty()) << "nothing while the run is running";

  pumpUntil(scheduler, [&] { return table.run(script)->state() == JScriptRun::State::eFinished; });
  EXPECT_EQ(factory->made, 1) << "the processor runs once";
  EXPECT_EQ(factory->lastScript, "http://127.0.0.1/proxy.pac");
  EXPECT_EQ(factory->lastTarget, "http://127.0.0.1/");
  ASSERT_EQ(collector.reports.size(), 2u) << "a proxy found twice is reported once";
  for (const auto& r : collector.reports) {
    EXPECT_EQ(r.sources, 48u);
    EXPECT_EQ(r.extra, 0u);
  }

  table.processScript(script, ProxySource::eFirefoxScript);
  ASSERT_EQ(collector.reports.size(), 4u);
  EXPECT_EQ(collector.reports[2].sources, 2096u);
  EXPECT_EQ(collector.reports[3].sources, 2096u);
  table.processScript(script, ProxySource::eIeScript);
  EXPECT_EQ(collector.reports.size(), 4u) << "no new bit, no report";
  EXPECT_EQ(factory->made, 1);
  EXPECT_EQ(table.runs(), 1u);
}

TEST(ScriptRunTableTest, ARunFinishesOnlyWhenEveryProcessorHasAndCancelSilencesIt) {
  JScheduler scheduler;
  RecordingSink collector;
  auto first = std::make_shared<FakeProcessorFactory>();
  auto second = std::make_shared<FakeProcessorFactory>();
  first->finds = {http(u"10.0.0.1", 1)};
  second->finds = {http(u"10.0.0.2", 2)};
  JScriptRunTable table(scheduler, collector, u"t");
  table.addProcessorFactory(first);
  table.addProcessorFactory(second);
  table.processScript(u"a", ProxySource::eWpadScript);
  pumpUntil(scheduler, [&] { return table.run(u"a")->state() == JScriptRun::State::eFinished; });
  EXPECT_EQ(first->made + second->made, 2);
  ASSERT_EQ(collector.reports.size(), 2u) << "both processors' finds, together at the end";

  table.processScript(u"b", ProxySource::eWpadScript);
  table.cancel();
  for (int i = 0; i < 5; ++i) scheduler.runOnce(1);
  EXPECT_EQ(collector.reports.size(), 2u) << "a cancelled run never reports";
}

}  // namespace
