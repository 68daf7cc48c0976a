// The descriptor monitor's shortcut past the pool, with sockets that stay busy: what the pool
// would run (timers, connects, completions) and sockets not yet marked must not wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/tests/io/IoTestSupport.h"
#include "pal/net/PalSocket.h"

namespace {

using comm::dodiv::JScheduler;
using comm::dodiv::JSocket;
using comm::io::schedule::DescriptorIds;
using comm::io::schedule::DescriptorMonitor;
using Clock = std::chrono::steady_clock;

// Marks itself readable when the pool reports its socket, as a socket adaptor does.
struct Descriptor : comm::io::schedule::IMonitoredDescriptor, comm::dodiv::JSocketHandler {
  Descriptor(DescriptorMonitor& m, std::shared_ptr<JSocket> s) : monitor(m), socket(std::move(s)), id(m.newDescriptorId()) {}
  int64_t descriptorId() const override { return id; }
  std::shared_ptr<JSocket> getSocket() const override { return socket; }
  comm::dodiv::JSocketHandler* monitorCallback() override { return this; }
  void onSocketReady(comm::dodiv::JSocketMonitorEntry&, uint32_t) override {
    ++reports;
    monitor.markReadable(id);
  }
  DescriptorMonitor& monitor;
  std::shared_ptr<JSocket> socket;
  int64_t id;
  int reports = 0;
};

struct Seen : comm::dodiv::JSchedulerTask {
  void run(JScheduler&) override { at = Clock::now(); }
  Clock::time_point at{};
};

// Reports a connect's end the way a connect stage watches it: writable or failed.
struct ConnectWatch : comm::dodiv::JSocketHandler {
  void onSocketReady(comm::dodiv::JSocketMonitorEntry& entry, uint32_t) override {
    if (at == Clock::time_point{}) at = Clock::now();
    pool->monitorSocket(entry.socket, this, 0);
  }
  JScheduler* pool = nullptr;
  Clock::time_point at{};
};

// A completion from a worker, as a name lookup comes back.
struct Lookup : comm::dodiv::JInterThreadTask {
  ZTResult doWork() override { return ZTError::eNoError; }
  void onComplete(JScheduler&) override { at = Clock::now(); }
  Clock::time_point at{};
};

class DescriptorMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(monitor.init().isError()); }
  void TearDown() override {
    for (auto& d : descriptors) monitor.remove(d.get());
  }
  Descriptor& addDescriptor() {
    pairs.push_back(iotest::loopbackPair());
    descriptors.push_back(std::make_unique<Descriptor>(monitor, pairs.back().client));
    EXPECT_FALSE(monitor.add(descriptors.back().get()).isError());
    ids.push_back(descriptors.back()->id);
    return *descriptors.back();
  }
  // One read pass with the busy descriptors marked, as they are after every read.
  void pass(const std::vector<Descriptor*>& busy) {
    for (Descriptor* d : busy) monitor.markReadable(d->id);
    DescriptorIds out;
    ASSERT_FALSE(monitor.pollReadable(ids, 10, out).isError());
  }

  DescriptorMonitor monitor;
  std::vector<iotest::SocketPair> pairs;
  std::vector<std::unique_ptr<Descriptor>> descriptors;
  DescriptorIds ids;
};

TEST_F(DescriptorMonitorTest, TimersConnectsAndCompletionsRunWhileEverySocketIsBusy) {
  Descriptor& a = addDescriptor();
  Descriptor& b = addDescriptor();
  JScheduler* pool = monitor.pool();

  auto timer = std::make_shared<Seen>();
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(50);
  pool->addTimer(timer, 50);

  uint32_t loopback = 0;
  pal::net::parseDottedQuad("127.0.0.1", loopback);
  const int32_t listener = pal::net::listenTcp(loopback, 0, 4);
  ASSERT_GE(listener, 0);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  auto connecting = std::make_shared<JSocket>();
  ASSERT_FALSE(connecting->create(true).isError());
  connecting->connect(loopback, port, -1);
  ConnectWatch watch;
  watch.pool = pool;
  ASSERT_FALSE(pool->monitorSocket(connecting, &watch, comm::dodiv::JSocketEvent::eWritable).isError());

  auto lookup = std::make_shared<Lookup>();
  pool->runInterThreadTask(lookup);

  const Clock::time_point started = Clock::now();
  const auto limit = std::chrono::seconds(5);
  while (Clock::now() - started < limit &&
         (timer->at == Clock::time_point{} || watch.at == Clock::time_point{} || lookup->at == Clock::time_point{}))
    pass({&a, &b});
  pal::net::closeSocket(listener);

  ASSERT_NE(timer->at, Clock::time_point{}) << "the timer never ran while every socket was busy";
  EXPECT_LT(timer->at - due, std::chrono::seconds(1)) << "the 50 ms timer ran late";
  EXPECT_NE(watch.at, Clock::time_point{}) << "the connect's end was never seen";
  EXPECT_LT(watch.at - started, std::chrono::seconds(1));
  EXPECT_NE(lookup->at, Clock::time_point{}) << "the worker's completion never came back";
  EXPECT_LT(lookup->at - started, std::chrono::seconds(1));
}

// A socket that has data but no mark yet is asked about within one pass of the busy one's.
TEST_F(DescriptorMonitorTest, AnUnmarkedSocketWaitsOnePassAtMost) {
  Descriptor& busy = addDescriptor();
  Descriptor& idle = addDescriptor();
  uint32_t sent = 0;
  ASSERT_FALSE(pairs.back().server->write("x", 1, sent).isError());
  int passes = 0;
  while (idle.reports == 0 && passes < 20) {
    pass({&busy});
    ++passes;
  }
  EXPECT_EQ(idle.reports, 1);
  EXPECT_LE(passes, 2) << "the unmarked socket waited " << passes << " passes";
}

// A pool pass watches the sockets not yet marked, and a socket its handler marks during the pass
// is unwatched all the same: no socket stays in the pool's table for others' passes to report.
TEST_F(DescriptorMonitorTest, APoolPassLeavesNoSocketWatched) {
  Descriptor& busy = addDescriptor();
  Descriptor& idle = addDescriptor();
  uint32_t sent = 0;
  ASSERT_FALSE(pairs.back().server->write("x", 1, sent).isError());
  ASSERT_FALSE(pairs.front().server->write("y", 1, sent).isError());
  for (int passes = 0; idle.reports == 0 && passes < 20; ++passes) {
    pass({&busy});
    EXPECT_EQ(monitor.pool()->monitoredSockets(), 0u) << "after pass " << passes + 1;
  }
  EXPECT_EQ(idle.reports, 1);
  EXPECT_EQ(busy.reports, 0) << "the marked socket was asked about although its answer was known";
}

// An idle wait watches the sockets that have a read waiting, and only those: a socket with input
// that nothing reads would end every wait at once.
TEST_F(DescriptorMonitorTest, AnIdleWaitWatchesTheSocketsOfTheDriveTasks) {
  Descriptor& reading = addDescriptor();
  Descriptor& quiet = addDescriptor();
  comm::io::schedule::DriveTaskMap drive;
  drive.emplace_back(reading.id, nullptr);
  drive.emplace_back(monitor.newDescriptorId(), nullptr);  // no longer registered
  std::vector<pal::net::PollEntry> watch;
  monitor.wakeDescriptors(drive, watch);
  ASSERT_EQ(watch.size(), 1u);
  EXPECT_EQ(watch[0].socket, reading.socket->handle());
  EXPECT_NE(watch[0].socket, quiet.socket->handle());
  EXPECT_NE(watch[0].wanted & pal::net::kReadable, 0u);
}

}  // namespace
