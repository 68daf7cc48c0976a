#include "net/discovery/JSniffEngine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/discovery/JRegistrySniffer.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "runtime/core/ZTClock.h"
#include "runtime/registry/ZTRegistryEntry.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;
using discoverytest::ipv4;

namespace {

struct EngineOwner : JSniffEngineListener {
  void onProxyFound(const JResolvedProxy& proxy, const JProxySources& record) override {
    found.push_back(proxy);
    records.push_back(record);
  }
  void onSniffFinished(bool timedOut) override {
    ++finished;
    this->timedOut = timedOut;
  }
  std::vector<JResolvedProxy> found;
  std::vector<JProxySources> records;
  int finished = 0;
  bool timedOut = false;
};

// A direct sniffer reporting fixed entries, or a script sniffer naming a fixed script.
struct FakeSniffer : JProxySniffer {
  FakeSniffer(std::string name, std::vector<JProxyEntry> entries, uint32_t source, const char16_t* script,
              const JSniffTargets& targets, std::vector<std::string>* order)
      : name(std::move(name)), entries(std::move(entries)), source(source), script(script), targets(targets),
        order(order) {}
  void handleSniff() override {
    order->push_back(name);
    for (const auto& entry : entries) targets.proxies->reportProxy(entry, {source, 0});
    if (script) targets.scripts->processScript(script, source);
  }
  std::string name;
  std::vector<JProxyEntry> entries;
  uint32_t source;
  const char16_t* script;
  JSniffTargets targets;
  std::vector<std::string>* order;
};

struct FakeSnifferFactory : JProxySnifferFactory {
  FakeSnifferFactory(const char16_t* name, std::vector<JProxyEntry> entries, uint32_t source,
                     std::vector<std::string>* order, const char16_t* script = nullptr)
      : label(name), entries(std::move(entries)), source(source), script(script), order(order) {}
  ZTString name() const override { return label; }
  std::shared_ptr<JProxySniffer> make(const JSniffTargets& targets) override {
    return std::make_shared<FakeSniffer>(zttest::narrow(label), entries, source, script, targets, order);
  }
  const char16_t* label;
  std::vector<JProxyEntry> entries;
  uint32_t source;
  const char16_t* script;
  std::vector<std::string>* order;
};

// A script processor that never finishes by itself and notes its cancellation.
struct StuckProcessor : JScriptProcessor {
  StuckProcessor(int* starts, int* cancels) : starts(starts), cancels(cancels) {}
  void start(JScheduler&) override { ++*starts; }
  void cancel() override { ++*cancels; }
  int* starts;
  int* cancels;
};

struct StuckFactory : JScriptProcessorFactory {
  std::shared_ptr<JScriptProcessor> make(const ZTString&, const ZTString&, JScriptRun&) override {
    return std::make_shared<StuckProcessor>(&starts, &cancels);
  }
  int starts = 0;
  int cancels = 0;
};

// A processor that finds one proxy at once.
struct InstantFactory : JScriptProcessorFactory, JScriptProcessor {
  std::shared_ptr<JScriptProcessor> make(const ZTString&, const ZTString&, JScriptRun& run) override {
    ++made;
    current = &run;
    return std::shared_ptr<JScriptProcessor>(std::shared_ptr<JScriptProcessor>(), this);
  }
  void start(JScheduler&) override {
    current->addProxy(JProxyEntry{ProxyKind::eSocks, u"127.0.0.1", 1080});
    current->processorFinished(this);
  }
  void cancel() override {}
  JScriptRun* current = nullptr;
  int made = 0;
};

JProxyEntry httpProxy(const char16_t* host, uint16_t port) { return JProxyEntry{ProxyKind::eHttp, host, port}; }

class SniffEngineTest : public nettest::ContextTest {
 protected:
  void pumpUntilFinished(int passes = 400) {
    passes *= static_cast<int>(tvqtest::timeScale());
    for (int i = 0; i < passes && owner_.finished == 0; ++i) scheduler_.runOnce(5);
  }
  JScheduler scheduler_;
  EngineOwner owner_;
  std::vector<std::string> order_;
};

TEST_F(SniffEngineTest, RunsSniffersInOrderAndEndsOnceTheFollowUpWorkIsDone) {
  connectionInfo()->writeString(u"Proxy", u"127.0.0.1:3128");
  JSniffEngine engine(scheduler_, &owner_);
  auto instant = std::make_shared<InstantFactory>();
  engine.addProcessorFactory(instant);
  const JSnifferSourceList sources = {
      std::make_shared<FakeSnifferFactory>(u"IE", std::vector<JProxyEntry>{httpProxy(u"localhost", 8080)},
                                           ProxySource::eIeSettings, &order_),
      std::make_shared<JRegistrySnifferFactory>(config().registry()),
      std::make_shared<FakeSnifferFactory>(u"WPAD script", std::vector<JProxyEntry>{}, ProxySource::eWpadScript,
                                           &order_, u"http://127.0.0.1/wpad.dat")};
  engine.run(sources, 5000);
  EXPECT_TRUE(order_.empty()) << "sniffers run in a scheduler pass, not inside run";
  pumpUntilFinished();
  ASSERT_EQ(owner_.finished, 1);
  EXPECT_FALSE(owner_.timedOut);
  EXPECT_EQ(order_, (std::vector<std::string>{"IE", "WPAD script"}));
  EXPECT_EQ(instant->made, 1);
  EXPECT_EQ(owner_.found.size(), 3u) << "the localhost resolution belongs to the run";
  const auto& map = engine.found().entries();
  const auto httpKey = JFoundProxyMap::Key{ProxyKind::eHttp, ipv4(127, 0, 0, 1), 8080};
  ASSERT_EQ(map.count(httpKey), 1u);
  EXPECT_EQ(map.at(httpKey).sources, ProxySource::eIeSettings);
  const auto socksKey = JFoundProxyMap::Key{ProxyKind::eSocks, ipv4(127, 0, 0, 1), 1080};
  ASSERT_EQ(map.count(socksKey), 1u);
  EXPECT_EQ(map.at(socksKey).sources, ProxySource::eWpadScript);
  const auto registryKey = JFoundProxyMap::Key{ProxyKind::eHttp, ipv4(127, 0, 0, 1), 3128};
  ASSERT_EQ(map.count(registryKey), 1u);
  EXPECT_EQ(map.at(registryKey).sources, ProxySource::eRegistry);
  for (int i = 0; i < 5; ++i) scheduler_.runOnce(1);
  EXPECT_EQ(owner_.finished, 1) << "told once";
}

TEST_F(SniffEngineTest, TheTimeLimitEndsARunWithWorkLeftAndCancelsIt) {
  JSniffEngine engine(scheduler_, &owner_);
  auto stuck = std::make_shared<StuckFactory>();
  engine.addProcessorFactory(stuck);
  const JSnifferSourceList sources = {std::make_shared<FakeSnifferFactory>(
      u"IE script", std::vector<JProxyEntry>{}, ProxySource::eIeScript, &order_, u"http://127.0.0.1/p.pac")};
  const uint64_t start = ZTSystemTime::milliseconds();
  engine.run(sources, 100);
  // The sniffer pass runs before any timer can: a slow first pass cannot let the limit come first.
  scheduler_.runImmediateTasks();
  ASSERT_EQ(stuck->starts, 1) << "the script's processor is at work";
  pumpUntilFinished();
  ASSERT_EQ(owner_.finished, 1);
  EXPECT_TRUE(owner_.timedOut);
  EXPECT_GE(ZTSystemTime::milliseconds() - start, 90u);
  EXPECT_EQ(stuck->cancels, 1);
  EXPECT_FALSE(engine.running());
  for (int i = 0; i < 5; ++i) scheduler_.runOnce(1);
  EXPECT_EQ(owner_.finished, 1);
}

TEST_F(SniffEngineTest, StopCancelsEverythingWithoutTellingTheOwner) {
  JSniffEngine engine(scheduler_, &owner_);
  const JSnifferSourceList sources = {std::make_shared<FakeSnifferFactory>(
      u"IE", std::vector<JProxyEntry>{httpProxy(u"127.0.0.1", 80)}, ProxySource::eIeSettings, &order_)};
  engine.run(sources, 5000);
  engine.stop();
  for (int i = 0; i < 10; ++i) scheduler_.runOnce(2);
  EXPECT_TRUE(order_.empty()) << "the pending sniffer pass was withdrawn";
  EXPECT_EQ(owner_.finished, 0);
  EXPECT_EQ(scheduler_.pendingTimers(), 0u);

  engine.run({}, 5000);
  pumpUntilFinished();
  EXPECT_EQ(owner_.finished, 1) << "an empty list ends in its first pass";
  EXPECT_FALSE(owner_.timedOut);
}

struct DescribeCase {
  std::vector<const char16_t*> names;
  const char* text;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.text; }

class SniffEngineDescribeTest : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(SniffEngineDescribeTest, JoinsTheFactoriesNames) {
  JSnifferSourceList sources;
  for (const char16_t* name : GetParam().names)
    sources.push_back(std::make_shared<FakeSnifferFactory>(name, std::vector<JProxyEntry>{}, 0, nullptr));
  EXPECT_EQ(zttest::narrow(JSniffEngine::describe(sources).c_str()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Lists, SniffEngineDescribeTest,
                         ::testing::Values(DescribeCase{{}, "(none)"}, DescribeCase{{u"IE"}, "IE"},
                                           DescribeCase{{u"IE", u"Registry", u"WPAD script"}, "IE;Registry;WPAD script"}),
                         tvqtest::CaseNames());

}  // namespace
