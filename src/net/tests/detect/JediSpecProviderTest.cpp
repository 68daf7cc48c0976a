#include "net/detect/JJediSpecProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"

namespace jedispecprovidertest {
namespace {

using namespace comm::dodiv;

// A run the test ends: setting its event finishes it on the provider's thread with the results
// the test gave.
class FakeRun : public JCdaRun {
 public:
  struct Ending : JEventTask {
    explicit Ending(FakeRun* run) : JEventTask(u"FakeRunEnding", true), run(run) {}
    void executeTask() override {
      if (run) run->finish();
    }
    FakeRun* run;
  };

  FakeRun(JJediSpecProvider& provider, JCdaRunOwner& owner, std::vector<int32_t> ports, std::atomic<int>& stops,
          std::function<void(FakeRun*)> started = nullptr)
      : provider_(provider), owner_(owner), ports_(std::move(ports)), stops_(stops), started_(std::move(started)) {}
  ~FakeRun() override {
    if (ending_) ending_->run = nullptr;
  }
  void start(JScheduler& scheduler, int32_t allottedMs) override {
    allotted = allottedMs;
    ending_ = std::make_shared<Ending>(this);
    scheduler.addEventTask(ending_, ending_->event());
    // Only a started run is handed to the test: start runs on the provider's thread.
    if (started_) started_(this);
    if (ports_.empty() && finishAtOnce) finish();
  }
  void stop() override { ++stops_; }
  void end() { ending_->event()->set(); }
  void finish() {
    for (const JCdaResult& result : results) provider_.results().push_back(result);
    for (int32_t port : ports_) {
      auto spec = std::make_shared<ConnSpec>();
      spec->Method = 1;
      spec->TargetPort = static_cast<uint32_t>(port);
      provider_.results().push_back({-1, spec, nullptr});
    }
    owner_.onRunFinished();
  }
  int32_t allotted = 0;
  bool finishAtOnce = false;
  std::vector<JCdaResult> results;  // given before the ports' specs

 private:
  JJediSpecProvider& provider_;
  JCdaRunOwner& owner_;
  std::vector<int32_t> ports_;
  std::atomic<int>& stops_;
  std::function<void(FakeRun*)> started_;
  std::shared_ptr<Ending> ending_;
};

// Startup runs find nothing at once; full runs wait for the test and then give `fullPorts`. The
// full runs are listed once started.
class FakeRuns : public JCdaRunFactory {
 public:
  std::unique_ptr<JCdaRun> makeStartup(JJediSpecProvider& provider, JCdaRunOwner& owner) override {
    ++startups;
    auto run = std::make_unique<FakeRun>(provider, owner, std::vector<int32_t>{}, stops);
    run->finishAtOnce = true;
    return run;
  }
  std::unique_ptr<JCdaRun> makeFull(JJediSpecProvider& provider, JCdaRunOwner& owner) override {
    auto run = std::make_unique<FakeRun>(provider, owner, fullPorts, stops, [this](FakeRun* started) {
      std::lock_guard<std::mutex> lock(mutex);
      fulls.push_back(started);
    });
    run->results = fullResults;
    return run;
  }
  FakeRun* lastFull() {
    std::lock_guard<std::mutex> lock(mutex);
    return fulls.empty() ? nullptr : fulls.back();
  }
  size_t fullCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return fulls.size();
  }

  std::vector<int32_t> fullPorts{443, 80};
  std::vector<JCdaResult> fullResults;
  std::atomic<int> startups{0};
  std::atomic<int> stops{0};
  std::mutex mutex;
  std::vector<FakeRun*> fulls;
};

class Receiver : public JSpecReceiver {
 public:
  void deliver(const ConnSpecPtr& spec) override {
    std::lock_guard<std::mutex> lock(mutex);
    ports.push_back(static_cast<int32_t>(spec->TargetPort));
    specs.push_back(spec);
  }
  void fail(const ZTResult&) override {}
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return ports.size();
  }
  std::mutex mutex;
  std::vector<int32_t> ports;
  std::vector<ConnSpecPtr> specs;
};

class JediSpecProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ztEnableDebugLines(true);
    ASSERT_FALSE(requester_.start().isError());
  }
  void TearDown() override {
    provider_.stop();
    requester_.stop();
    requester_.joinThread();
    ztEnableDebugLines(false);
  }
  // Waits until the provider holds its full run.
  FakeRun* fullRun() {
    EXPECT_TRUE(tvqtest::eventually([&] { return runs_->fullCount() > 0; }));
    return runs_->lastFull();
  }

  zttest::LogCaptureScope log_;
  std::shared_ptr<FakeRuns> runs_ = std::make_shared<FakeRuns>();
  JJediSpecProvider provider_{jediProtocol(), runs_};
  JSchedulerDriver requester_{u"requester", 20};
};

TEST_F(JediSpecProviderTest, AStartupWithoutStoredSpecsBeginsAFullRunAtOnce) {
  EXPECT_EQ(provider_.threadName().substr(0, 3), ZTString(u"cda"));
  provider_.start();
  FakeRun* run = fullRun();
  EXPECT_EQ(runs_->startups, 1);
  EXPECT_EQ(run->allotted, 180000);
  EXPECT_TRUE(tvqtest::eventually([&] { return log_.capture->contains(u"CDA Startup finished with 0 spec"); }));
}

TEST_F(JediSpecProviderTest, RequestsWaitUntilTheFirstResultIsPublishedToEachOfThem) {
  provider_.start();
  FakeRun* run = fullRun();
  auto first = std::make_shared<Receiver>();
  auto second = std::make_shared<Receiver>();
  provider_.acquire(requester_, first);
  provider_.acquire(requester_, second);
  EXPECT_EQ(provider_.waitingRequests(), 2u);
  run->end();
  ASSERT_TRUE(tvqtest::eventually([&] { return first->count() == 1 && second->count() == 1; }));
  EXPECT_EQ(first->ports, std::vector<int32_t>{443}) << "the first of the run's list";
  EXPECT_NE(first->specs[0], second->specs[0]) << "each request its own copy";
  EXPECT_TRUE(log_.capture->contains(u"Publish spec to 2 acquirers"));

  auto later = std::make_shared<Receiver>();
  provider_.acquire(requester_, later);
  EXPECT_EQ(later->ports, std::vector<int32_t>{443}) << "a known spec is delivered at once";
  EXPECT_EQ(provider_.waitingRequests(), 0u);
}

// What a run found, by method and port, each with the outcome its attempt recorded.
JCdaResult found(int32_t method, uint32_t port) {
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = method;
  spec->TargetPort = port;
  return JCdaResult{-1, spec, std::make_shared<JAttemptInfo>()};
}

struct RankCase {
  const char* name;
  std::vector<JCdaResult> results;
  int32_t published;
};
void PrintTo(const RankCase& c, std::ostream* os) { *os << c.name; }

class JediSpecProviderRankTest : public JediSpecProviderTest, public ::testing::WithParamInterface<RankCase> {};

TEST_P(JediSpecProviderRankTest, PublishesThePreferredResult) {
  runs_->fullPorts = {};
  runs_->fullResults = GetParam().results;
  provider_.start();
  auto receiver = std::make_shared<Receiver>();
  provider_.acquire(requester_, receiver);
  fullRun()->end();
  ASSERT_TRUE(tvqtest::eventually([&] { return receiver->count() == 1; }));
  EXPECT_EQ(receiver->ports, std::vector<int32_t>{GetParam().published});
}

INSTANTIATE_TEST_SUITE_P(
    Ranks, JediSpecProviderRankTest,
    ::testing::Values(RankCase{"rank 40 before 70", {found(ConnMethod::eProxy, 443), found(ConnMethod::eDirect, 5938)}, 5938},
                      RankCase{"rank 10 before 50", {found(ConnMethod::eDirect, 80), found(ConnMethod::eSsl, 443)}, 443},
                      RankCase{"equal ranks keep their order",
                               {found(ConnMethod::eProxy, 8080), found(ConnMethod::eProxy, 3128)},
                               8080}),
    tvqtest::CaseNames());

TEST_F(JediSpecProviderTest, ARunThatFindsNothingLeavesTheRequestsForTheNextRun) {
  runs_->fullPorts = {};
  provider_.start();
  auto receiver = std::make_shared<Receiver>();
  provider_.acquire(requester_, receiver);
  fullRun()->end();
  ASSERT_TRUE(tvqtest::eventually([&] { return runs_->fullCount() == 1 && !provider_.currentSpec(); }));
  runs_->fullPorts = {80};
  provider_.redetect();
  ASSERT_TRUE(tvqtest::eventually([&] { return runs_->fullCount() == 2; }));
  runs_->lastFull()->end();
  ASSERT_TRUE(tvqtest::eventually([&] { return receiver->count() == 1; }));
  EXPECT_EQ(receiver->ports, std::vector<int32_t>{80});
}

TEST_F(JediSpecProviderTest, ACancelledRequestHearsNothingAndStopEndsTheRun) {
  provider_.start();
  FakeRun* run = fullRun();
  auto cancelled = std::make_shared<Receiver>();
  auto kept = std::make_shared<Receiver>();
  provider_.acquire(requester_, cancelled);
  provider_.acquire(requester_, kept);
  provider_.cancel(cancelled);
  EXPECT_EQ(provider_.waitingRequests(), 1u);
  run->end();
  ASSERT_TRUE(tvqtest::eventually([&] { return kept->count() == 1; }));
  EXPECT_EQ(cancelled->count(), 0u);

  provider_.redetect();  // no run: a spec is known, but a redetection begins one
  ASSERT_TRUE(tvqtest::eventually([&] { return runs_->fullCount() == 2; }));
  provider_.stop();
  EXPECT_EQ(runs_->stops, 1) << "the held run is stopped";
  provider_.redetect();  // after stop nothing begins
  EXPECT_EQ(runs_->fullCount(), 2u);
}

}  // namespace
}  // namespace jedispecprovidertest
