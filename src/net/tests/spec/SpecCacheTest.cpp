/*
 * Runs the spec cache, the cached and direct providers and the monitor bridge against a live
 * scheduler. A receiver asks for a spec of one protocol, and a later store either reaches it on
 * the scheduler's thread or, when the spec is already there, the answer comes inside the acquire
 * call. Tests of the first path therefore wait with a time limit, while tests of the second read
 * the receiver straight away. The monitor tests store from the test's own thread and look at the
 * listener's records without any wait.
 */
#include <gtest/gtest.h>

#include "net/monitor/JConnSpecMonitor.h"
#include "net/spec/ConnSpecStore.h"
#include "net/spec/JConnSpecCache.h"
#include "net/spec/JConnSpecMonitorBridge.h"
#include "net/spec/JSimpleSpecProviders.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/spec/SpecTestSupport.h"

namespace {

using namespace nettest;

class SpecCacheTest : public ContextTest {
 protected:
  JConnSpecCache& cache() { return *context_.specCache(); }
  static ConnSpec spec(int32_t proto, uint32_t port) {
    ConnSpec s;
    s.Proto = proto;
    s.Method = ConnMethod::eDirect;
    s.TargetPort = port;
    s.OriginalDetector = SpecSource::eCda;
    return s;
  }
  // Makes a new descriptor on each call, so two calls with the same number give different objects.
  // An acquisition and its cancel can match only by what the descriptor holds, not by its address.
  JProtocolDescriptorPtr protocol(int32_t number) {
    auto d = std::make_shared<JProtocolDescriptor>();
    d->number = number;
    d->name = number == 1 ? u"Jedi" : u"Other";
    return d;
  }
  // The base set-up runs first, and the scheduler must be running before a test acquires, because
  // waiting receivers are answered on its thread.
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(scheduler_.start().getCode(), ZTError::eNoError);
  }
  JSchedulerDriver scheduler_{u"cda0", 5};
};

TEST_F(SpecCacheTest, AStoreWakesOnlyTheAcquisitionsOfItsProtocolOnTheirSchedulerThread) {
  zttest::LogCaptureScope log;
  // The log line checked further down is expected only with debug lines on. The switch is global,
  // so the test turns it off again once the check is done.
  ztEnableDebugLines(true);
  auto a = std::make_shared<RecordingReceiver>();
  auto b = std::make_shared<RecordingReceiver>();
  auto c = std::make_shared<RecordingReceiver>();
  cache().acquire(scheduler_, protocol(1), a);
  cache().acquire(scheduler_, protocol(1), b);
  cache().acquire(scheduler_, protocol(0), c);
  ASSERT_EQ(cache().waitingCount(), 3u);

  // One store answers both receivers of protocol 1, so the waiting count goes from 3 to 1.
  cache().store(spec(1, 443));
  ASSERT_TRUE(a->waitFor(1));
  ASSERT_TRUE(b->waitFor(1));
  EXPECT_EQ(cache().waitingCount(), 1u) << "protocol 0 still waits";
  EXPECT_EQ(c->answers(), 0u);
  EXPECT_EQ(a->specs[0]->TargetPort, 443u);
  EXPECT_NE(a->specs[0], b->specs[0]) << "each receiver has its own copy";
  EXPECT_NE(a->threads[0], std::this_thread::get_id());
  // The count in the message is 3, not 2: it includes the receiver of protocol 0 and is taken
  // before the two matches are withdrawn.
  EXPECT_TRUE(log.capture->contains(u"Store spec for protocol 1, 3 clients waiting"));
  ztEnableDebugLines(false);

  ConnSpec stored;
  ASSERT_TRUE(readLastGood(config().registry(), 1, stored)) << "the store wrote the last-good record";
  EXPECT_EQ(stored.TargetPort, 443u);
}

TEST_F(SpecCacheTest, AnAcquisitionAfterAStoreIsAnsweredAtOnce) {
  // With the spec stored before the acquire there is nobody to wake. The receiver is called on the
  // test's own thread and never enters the waiting list.
  cache().store(spec(1, 80));
  auto r = std::make_shared<RecordingReceiver>();
  cache().acquire(scheduler_, protocol(1), r);
  ASSERT_EQ(r->specs.size(), 1u) << "answered before acquire returned";
  EXPECT_EQ(r->threads[0], std::this_thread::get_id());
  EXPECT_EQ(cache().waitingCount(), 0u);
  int32_t method = 0;
  uint32_t address = 1;
  uint16_t port = 1;
  EXPECT_TRUE(cache().getSpec(1, method, address, port));
  EXPECT_EQ(method, ConnMethod::eDirect);
  EXPECT_FALSE(cache().getSpec(2, method, address, port));
}

TEST_F(SpecCacheTest, CancelWithdrawsOnlyThatReceiversAcquisitions) {
  auto a = std::make_shared<RecordingReceiver>();
  auto b = std::make_shared<RecordingReceiver>();
  cache().acquire(scheduler_, protocol(1), a);
  cache().acquire(scheduler_, protocol(1), b);
  // The descriptor passed here is a new object equal in content to the one acquired with. Receiver
  // b shares the protocol and must keep its place, hence the count of 1.
  cache().cancel(protocol(1), a);
  EXPECT_EQ(cache().waitingCount(), 1u);
  cache().store(spec(1, 443));
  ASSERT_TRUE(b->waitFor(1));
  EXPECT_EQ(a->answers(), 0u);
}

TEST_F(SpecCacheTest, TheCachedProviderRefusesASpecForAPortOutsideItsList) {
  JJediCachedSpecProviderFactory factory;
  const auto provider = factory.create({443, 80});
  provider->setCache(context_.specCache());
  provider->setTarget({443, 80});
  auto r = std::make_shared<RecordingReceiver>();
  provider->acquire(scheduler_, r);
  // The spec matches the protocol, so the provider's receiver is woken, but 8200 is not in {443,
  // 80} and the answer turns into a failure. It still comes through the scheduler, so the test
  // waits.
  cache().store(spec(1, 8200));
  ASSERT_TRUE(r->waitFor(1));
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].getCode(), ZTError::eNotFound);
  EXPECT_EQ(zttest::narrow(r->failures[0].getMessage()), "No ConnSpec for port");

  auto ok = std::make_shared<RecordingReceiver>();
  // This store takes the place of the 8200 spec. Port 80 is the second in the list, which shows
  // that any listed port will do, not just the first.
  cache().store(spec(1, 80));
  provider->acquire(scheduler_, ok);
  ASSERT_EQ(ok->specs.size(), 1u);
  EXPECT_EQ(ok->specs[0]->TargetPort, 80u);
}

TEST_F(SpecCacheTest, TheDirectProviderAnswersWithItsFirstPort) {
  JJediDirectSpecProviderFactory factory;
  const auto provider = factory.create({443, 80});
  provider->setTarget({443, 80});
  auto r = std::make_shared<RecordingReceiver>();
  // No cache is set: the spec is made from the target list, so 443 from {443, 80} is delivered
  // before acquire returns.
  provider->acquire(scheduler_, r);
  ASSERT_EQ(r->specs.size(), 1u);
  EXPECT_EQ(r->specs[0]->TargetPort, 443u);
  EXPECT_EQ(r->specs[0]->Method, ConnMethod::eDirect);
  EXPECT_EQ(r->specs[0]->OriginalDetector, SpecSource::eManual);
  EXPECT_EQ(r->specs[0]->Proto, 1);
}

TEST_F(SpecCacheTest, TheDirectProviderWithoutPortsRefusesInsteadOfSendingToPortZero) {
  // Built directly and never given a target, so its port list is empty and the failure is reported
  // within acquire.
  JJediDirectSpecProvider provider(jediProtocol());
  auto r = std::make_shared<RecordingReceiver>();
  provider.acquire(scheduler_, r);
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(r->specs.empty());
}

class RecordListener : public JConnSpecMonitorListener {
 public:
  // Keeps the shared record without a lock, which holds only while stores and reads happen on the
  // same thread, as they do in these tests.
  ZTResult onConnSpec(const ConnSpecRecordPtr& record) override {
    records.push_back(record);
    return ZTError::eNoError;
  }
  std::vector<ConnSpecRecordPtr> records;
};

TEST_F(SpecCacheTest, MonitorListenersHearOfEveryStoredSpecButNeverItsProxyCredentials) {
  auto monitor = std::make_shared<JConnSpecMonitor>();
  // Installing is the only step that ties the monitor to the context's cache; the test builds no
  // bridge itself.
  ASSERT_EQ(context_.install(monitor).getCode(), ZTError::eNoError);
  auto listener = std::make_shared<RecordListener>();
  ASSERT_EQ(monitor->registerListener(listener).getCode(), ZTError::eNoError);

  ConnSpec authed = spec(1, 443);
  authed.Method = ConnMethod::eProxy;
  authed.proxyKind = ProxyKind::eHttp;
  authed.proxyAddress = 0x0100000A;
  authed.proxyPort = 8080;
  authed.auth = {407, 1, 2, u"Basic realm=\"corp\""};  // a proxy whose stored credentials were used
  cache().store(authed);

  ASSERT_EQ(listener->records.size(), 1u);
  const ConnSpecRecord& record = *listener->records[0];
  EXPECT_EQ(record.method, ConnMethod::eProxy);
  EXPECT_EQ(record.targetPort, 443);
  EXPECT_EQ(record.proxyAddress, 0x0100000Au);
  EXPECT_EQ(record.proxyPort, 8080);
  EXPECT_TRUE(record.user.empty());
  EXPECT_TRUE(record.password.empty());
  EXPECT_TRUE(record.domain.empty());
}

TEST_F(SpecCacheTest, AGoneBridgeNoLongerHearsOfStoredSpecs) {
  auto counting = std::make_shared<JConnSpecCache>();
  auto monitor = std::make_shared<JConnSpecMonitor>();
  auto listener = std::make_shared<RecordListener>();
  monitor->registerListener(listener);
  {
    // The inner block sets the bridge's lifetime. The store of 443 inside it makes one record; the
    // store of 80 after it must add none, although cache, monitor and listener are all still
    // alive.
    JConnSpecMonitorBridge bridge(counting, nullptr);
    bridge.setMonitor(monitor);
    counting->store(spec(1, 443));
    EXPECT_EQ(listener->records.size(), 1u);
  }
  counting->store(spec(1, 80));
  EXPECT_EQ(listener->records.size(), 1u);
}

}  // namespace
