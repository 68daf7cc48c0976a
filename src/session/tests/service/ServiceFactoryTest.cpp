#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "comm/queue/QueueDispatcher.h"
#include "comm/queue/QueueMgr.h"
#include "session/service/ServiceFactory.h"
#include "session/tests/service/TestServiceFactory.h"

namespace comm::session::service {
namespace {

// Records what of its factory still stands when it is destroyed.
struct WitnessSession : IBaseSession {
  WitnessSession(int64_t id, ServiceFactory* factory, std::set<std::string>* seen)
      : id_(id), factory_(factory), seen_(seen) {}
  ~WitnessSession() override {
    if (factory_->registry()) seen_->insert("registry");
    if (factory_->schedulingService()) seen_->insert("scheduling");
    if (factory_->messageQueue()) seen_->insert("queue");
    if (factory_->statsService()) seen_->insert("stats");
    if (factory_->configService()) seen_->insert("config");
  }
  int64_t sessionId() const override { return id_; }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int64_t id_;
  ServiceFactory* factory_;
  std::set<std::string>* seen_;
};

// The agent's records as its tree builders make them, and options that keep the factory off the
// real io schedule and the real clock.
class ServiceFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(::comm::config::TreeBuilder(*configRoot).buildConfiguration(configs).isError());
    ASSERT_FALSE(::comm::config::TreeBuilder(*statsRoot).buildStatistics(stats, true).isError());
    configs.thread->allocateQueueId = true;
    options.clock = clock;
    options.tableClock = &time;
    options.tableRandom = [](uint32_t& v) {
      v = 0;
      return true;
    };
    options.ioSchedule = [this](const ::comm::schedule::SchedulingStats&,
                                std::shared_ptr<::comm::schedule::ISchedule>& out) {
      out = io;
      return ZTResult(ZTError::eNoError);
    };
  }
  std::unique_ptr<ServiceFactory> make() { return createServiceFactory(configs, stats, options); }

  std::unique_ptr<::comm::config::TreeNode> configRoot = ::comm::config::createConfigRoot(u"mcapi");
  std::unique_ptr<::comm::config::TreeNode> statsRoot = ::comm::config::createStatsRoot(u"mcapi");
  ::comm::config::AgentConfigHolder configs;
  ::comm::config::AgentStatsHolder stats;
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull, 1000000);
  AdjustedTime time{clock};
  std::shared_ptr<sessiontest::RecordingIoSchedule> io = std::make_shared<sessiontest::RecordingIoSchedule>();
  ServiceFactoryOptions options;
};

TEST_F(ServiceFactoryTest, BuildsEveryPartAndItsSessionsWorkThroughIt) {
  auto factory = make();
  ASSERT_TRUE(factory);
  ASSERT_FALSE(factory->init().isError());
  EXPECT_TRUE(factory->configService() && factory->statsService() && factory->registry() && factory->sessionTable());
  ASSERT_TRUE(factory->messageQueue());
  EXPECT_GE(factory->messageQueue()->queueId(), ::comm::queue::kFirstDynamicQueueId);
  EXPECT_TRUE(factory->queueMgr()->find(factory->messageQueue()->queueId())) << "the agent's queue was not created";
  EXPECT_EQ(factory->init().getCode(), ZTError::ePreconditionFailed);

  CurrentServiceFactoryScope scope(factory.get());
  std::set<std::string> seen;
  ASSERT_FALSE(factory->sessionTable()->add(std::make_unique<WitnessSession>(8, factory.get(), &seen)).isError());
  ASSERT_FALSE(factory->sessionTable()->remove(8).isError());
  EXPECT_EQ(io->added.size(), 2u) << "the add and remove announcements did not reach the io schedule";
  clock->advanceMillis(1);
  factory->schedulingService()->run();
  EXPECT_EQ(seen.size(), 5u) << "a removed session was not destroyed by the scheduling service";
}

TEST_F(ServiceFactoryTest, ReleasesTheSessionTableWhileEverythingElseStillStands) {
  auto factory = make();
  ASSERT_FALSE(factory->init().isError());
  std::set<std::string> seen;
  {
    CurrentServiceFactoryScope scope(factory.get());
    ASSERT_FALSE(factory->sessionTable()->add(std::make_unique<WitnessSession>(3, factory.get(), &seen)).isError());
  }
  factory->release();
  EXPECT_EQ(seen, (std::set<std::string>{"config", "queue", "registry", "scheduling", "stats"}));
  EXPECT_FALSE(factory->sessionTable() || factory->schedulingService() || factory->messageQueue());
}

TEST_F(ServiceFactoryTest, RefusesIncompleteRecords) {
  const struct {
    const char* missing;
    void (*drop)(::comm::config::AgentConfigHolder&, ::comm::config::AgentStatsHolder&);
  } cases[] = {
      {"thread configuration",
       [](::comm::config::AgentConfigHolder& c, ::comm::config::AgentStatsHolder&) { c.thread.reset(); }},
      {"security configuration",
       [](::comm::config::AgentConfigHolder& c, ::comm::config::AgentStatsHolder&) { c.security.reset(); }},
      {"scheduler statistics",
       [](::comm::config::AgentConfigHolder&, ::comm::config::AgentStatsHolder& s) { s.scheduling.scheduler.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    auto configCopy = configs;
    auto statsCopy = stats;
    c.drop(configCopy, statsCopy);
    auto factory = createServiceFactory(configCopy, statsCopy, options);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->init().getCode(), ZTError::eVerifyFailed);
    EXPECT_FALSE(factory->messageQueue());
  }
}

TEST_F(ServiceFactoryTest, TakesAFixedQueueIdOnceAndFreshIdsForEachFactory) {
  auto first = make();
  auto second = make();
  ASSERT_FALSE(first->init().isError());
  ASSERT_FALSE(second->init().isError());
  EXPECT_NE(first->messageQueue()->queueId(), second->messageQueue()->queueId());
  EXPECT_EQ(first->queueMgr(), second->queueMgr()) << "factories of one process must share the queue manager";

  configs.thread->allocateQueueId = false;
  configs.thread->queueId = 777;
  auto fixed = make();
  ASSERT_FALSE(fixed->init().isError());
  EXPECT_EQ(fixed->messageQueue()->queueId(), 777);
  auto clash = make();
  EXPECT_EQ(clash->init().getCode(), ZTError::eExists);
  clash.reset();
  EXPECT_TRUE(fixed->queueMgr()->find(777)) << "a failed factory closed another factory's queue";
  fixed.reset();
  std::shared_ptr<::comm::queue::QueueMgr> queues;
  ASSERT_FALSE(processQueueMgr(queues).isError());
  EXPECT_FALSE(queues->find(777)) << "a released factory left its queue behind";
}

TEST_F(ServiceFactoryTest, AgentsStartingTogetherShareOneQueueManager) {
  std::shared_ptr<::comm::queue::QueueMgr> a;
  std::shared_ptr<::comm::queue::QueueMgr> b;
  std::thread one([&a] { processQueueMgr(a); });
  std::thread two([&b] { processQueueMgr(b); });
  one.join();
  two.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
}

TEST_F(ServiceFactoryTest, MakesItsOwnDescriptorMonitorWhenIoIsOnWithoutAnIoSchedule) {
  options.ioSchedule = nullptr;
  auto factory = make();
  ASSERT_FALSE(factory->init().isError());
  EXPECT_TRUE(factory->descriptorMonitor());

  configs.service->io = false;
  auto idle = make();
  ASSERT_FALSE(idle->init().isError());
  EXPECT_FALSE(idle->descriptorMonitor());
}

TEST(ServiceRegistry, NamesOneServiceEach) {
  ServiceRegistry registry;
  ASSERT_FALSE(registry.init().isError());
  auto service = std::make_shared<int>(5);
  EXPECT_FALSE(registry.add(u"Clock", service).isError());
  EXPECT_EQ(registry.add(u"Clock", std::make_shared<int>(6)).getCode(), ZTError::eExists);
  EXPECT_EQ(registry.add(u"Other", nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(registry.find(u"Clock"), service);
  EXPECT_FALSE(registry.find(u"clock"));
  EXPECT_TRUE(registry.remove(u"Clock"));
  EXPECT_FALSE(registry.find(u"Clock"));
}

}  // namespace
}  // namespace comm::session::service
