#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/sched/JSchedulerDriver.h"
#include "net/spec/JSemaphore.h"
#include "net/spec/JSimpleSpecProviders.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/spec/SpecTestSupport.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace nettest;

class BrokerTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(context_.install(factory_).getCode(), ZTError::eNoError);
    ASSERT_EQ(context_.install(std::make_shared<JProviderKindsInstaller>()).getCode(), ZTError::eNoError);
  }
  JSpecProviderBroker& broker() { return context_.broker(); }
  ZTResult ask(const JPortList& ports, JSpecProviderPtr& provider, bool& shared) {
    return broker().getJediProvider(addresses_, ports, provider, shared);
  }

  std::shared_ptr<CountingFactory> factory_ = std::make_shared<CountingFactory>();
  JServerAddressesPtr addresses_ = std::make_shared<const JServerAddresses>(JServerAddresses{0x0100000A});
};

TEST_F(BrokerTest, PortListsOfOneSetShareTheDetectingProviderAnotherSetGetsTheDirectOne) {
  zttest::LogCaptureScope log;
  JSpecProviderPtr first, second, third;
  bool shared = false;
  ASSERT_EQ(ask({8200, 80, 443}, first, shared).getCode(), ZTError::eNoError);
  EXPECT_TRUE(shared);
  ASSERT_EQ(ask({443, 80, 8200, 80}, second, shared).getCode(), ZTError::eNoError);
  EXPECT_TRUE(shared);
  EXPECT_EQ(first, second);
  EXPECT_EQ(factory_->created, 1);
  EXPECT_EQ(static_cast<CountingProvider&>(*first).started, 1) << "started once, when made";
  EXPECT_EQ(first->addressGroupCount(), 1u) << "the same address vector counts once more, not twice";
  EXPECT_TRUE(log.capture->contains(u"Matched the singleton connection spec provider"));

  ASSERT_EQ(ask({443}, third, shared).getCode(), ZTError::eNoError);
  EXPECT_FALSE(shared);
  EXPECT_TRUE(std::dynamic_pointer_cast<JJediDirectSpecProvider>(third));
  EXPECT_EQ(third->getTarget(), (JPortList{443}));
  EXPECT_TRUE(log.capture->contains(
      u"comm::dodiv::JSpecProviderBroker::getJediProvider(): Port mismatch - returning direct connection spec provider"));
}

TEST_F(BrokerTest, ForcedMultipleProvidersGiveEveryRequestItsOwnStartedProvider) {
  ASSERT_EQ(config().setParameter(ConfigParam::eForceMultProv, 1).getCode(), ZTError::eNoError);
  JSpecProviderPtr a, b;
  bool shared = true;
  ASSERT_EQ(ask({443}, a, shared).getCode(), ZTError::eNoError);
  EXPECT_FALSE(shared);
  ASSERT_EQ(ask({443}, b, shared).getCode(), ZTError::eNoError);
  EXPECT_NE(a, b);
  EXPECT_EQ(static_cast<CountingProvider&>(*b).started, 1);
  EXPECT_FALSE(broker().hasSingleton());
}

TEST_F(BrokerTest, ForceVerifyInTheRegistryAlsoGivesEveryRequestItsOwnProvider) {
  ASSERT_FALSE(connectionInfo()->writeDWORD(u"ForceVerify", 1).isError());
  JSpecProviderPtr a, b;
  bool shared = true;
  ASSERT_EQ(ask({443}, a, shared).getCode(), ZTError::eNoError);
  ASSERT_EQ(ask({443}, b, shared).getCode(), ZTError::eNoError);
  EXPECT_FALSE(shared);
  EXPECT_NE(a, b);
  EXPECT_EQ(factory_->created, 2);
  EXPECT_EQ(connectionInfo()->valueExists(u"ForceVerify").getCode(), ZTStatus::eYes) << "only ForceRescan is deleted";
}

TEST_F(BrokerTest, ForceRescanReplacesTheSingletonAndIsDeleted) {
  JSpecProviderPtr before, after;
  bool shared = false;
  ASSERT_EQ(ask({443}, before, shared).getCode(), ZTError::eNoError);
  ASSERT_FALSE(connectionInfo()->writeDWORD(u"ForceRescan", 1).isError());
  ASSERT_EQ(ask({443}, after, shared).getCode(), ZTError::eNoError);
  EXPECT_NE(before, after);
  EXPECT_TRUE(shared);
  EXPECT_EQ(static_cast<CountingProvider&>(*before).stopped, 1);
  EXPECT_EQ(connectionInfo()->valueExists(u"ForceRescan").getCode(), ZTStatus::eNo);
}

TEST_F(BrokerTest, FactoriesOutsideTheProviderRangeOrTwiceAreRefused) {
  EXPECT_EQ(broker().addProvider(106, factory_).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(broker().addProvider(100, factory_).getCode(), ZTError::eExists);
  JSpecProviderPtr cached;
  ASSERT_EQ(broker().getCachedProvider(0x0100000A, {443, 80}, cached).getCode(), ZTError::eNoError);
  EXPECT_TRUE(std::dynamic_pointer_cast<JJediCachedSpecProvider>(cached));
  JServerAddresses group;
  EXPECT_TRUE(cached->findAddressGroup(0x0100000A, group));
  EXPECT_FALSE(cached->findAddressGroup(0x0200000A, group));

  JSpecProviderBroker empty;
  JSpecProviderPtr none;
  bool shared = false;
  EXPECT_EQ(empty.getJediProvider(addresses_, {443}, none, shared).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(empty.getCachedProvider(1, {443}, none).getCode(), ZTError::eNotImplemented);
}

TEST(JSemaphoreTest, AThirdRequestWaitsForAReleaseAndRunsOnItsSchedulerThread) {
  auto semaphore = std::make_shared<JSemaphore>(2);
  JSchedulerDriver scheduler(u"sem", 5);
  ASSERT_EQ(scheduler.start().getCode(), ZTError::eNoError);
  std::atomic<int> granted{0};
  std::atomic<bool> thirdOnScheduler{false};
  const auto caller = std::this_thread::get_id();
  JSemaphorePermit a(semaphore, [&] { ++granted; });
  JSemaphorePermit b(semaphore, [&] { ++granted; });
  JSemaphorePermit c(semaphore, [&] {
    thirdOnScheduler = std::this_thread::get_id() != caller;
    ++granted;
  });
  a.request(scheduler);
  b.request(scheduler);
  c.request(scheduler);
  EXPECT_EQ(granted.load(), 2);
  EXPECT_TRUE(c.waiting());
  a.done();
  EXPECT_TRUE(tvqtest::eventually([&] { return granted.load() == 3; }));
  EXPECT_TRUE(thirdOnScheduler.load());
  EXPECT_EQ(semaphore->freePermits(), 0) << "the released permit passed to the waiter";
  b.done();
  c.done();
  EXPECT_EQ(semaphore->freePermits(), 2);
}

TEST(JSemaphoreTest, AHolderDestroyedWhileWaitingLeavesTheCountAndTheQueue) {
  auto semaphore = std::make_shared<JSemaphore>(1);
  JSchedulerDriver scheduler(u"sem", 5);
  ASSERT_EQ(scheduler.start().getCode(), ZTError::eNoError);
  JSemaphorePermit held(semaphore, nullptr);
  held.request(scheduler);
  {
    JSemaphorePermit waiting(semaphore, [] { ADD_FAILURE() << "never granted"; });
    waiting.request(scheduler);
    EXPECT_EQ(semaphore->waiters(), 1u);
  }
  EXPECT_EQ(semaphore->waiters(), 0u);
  EXPECT_EQ(semaphore->freePermits(), 0);
  held.done();
  EXPECT_EQ(semaphore->freePermits(), 1);
}

// Runs on the driver's thread: says it started, then holds the thread until it is let go.
struct HoldAction : JSchedulerAction {
  void run(JScheduler&) override {
    started.set();
    release.wait(10000);
  }
  ZTEvent started{nullptr, 1};
  ZTEvent release{nullptr, 1};
};

TEST(JSemaphoreTest, APermitPassedToAHolderDestroyedBeforeItsTaskRunsGoesBack) {
  auto semaphore = std::make_shared<JSemaphore>(1);
  JSchedulerDriver scheduler(u"sem", 5);
  ASSERT_EQ(scheduler.start().getCode(), ZTError::eNoError);
  JSemaphorePermit held(semaphore, nullptr);
  held.request(scheduler);
  auto waiting = std::make_unique<JSemaphorePermit>(semaphore, [] { ADD_FAILURE() << "its holder is gone"; });
  waiting->request(scheduler);
  auto hold = std::make_shared<HoldAction>();
  scheduler.injectAction(false, hold);
  ASSERT_EQ(hold->started.wait(10000).getCode(), ZTError::eNoError);

  held.done();
  EXPECT_TRUE(waiting->held()) << "the permit passed to the waiter";
  waiting.reset();
  EXPECT_EQ(semaphore->freePermits(), 1) << "the permit came back";

  // Let the driver run the granting task, then make sure a later pass ran too.
  hold->release.set();
  auto after = std::make_shared<HoldAction>();
  after->release.set();
  scheduler.injectAction(false, after);
  EXPECT_EQ(after->started.wait(10000).getCode(), ZTError::eNoError);
  EXPECT_EQ(semaphore->freePermits(), 1);
}

}  // namespace
