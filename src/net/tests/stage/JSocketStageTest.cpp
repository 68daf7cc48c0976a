/*
 * Drives connect stages, the socket observer and the scheduler's socket monitoring over loopback
 * connections, turning the scheduler by hand on the test's thread. Callbacks append to strings, so
 * one comparison checks both which events came and in what order. Two tests need a connect that
 * stays pending and get it from a listener whose queue is full; they skip themselves where the
 * system completes the connect anyway. The last test destroys a scheduler before the objects bound
 * to it and overwrites its memory, to show that their destructors no longer use it.
 */
#include "net/stage/JSocketStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net/dns/JProxyAddressResolver.h"
#include "net/http/JHttpStages.h"
#include "net/sched/JTimerTask.h"
#include "net/socket/JSocket.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"

using namespace comm::dodiv;

namespace {

// One letter per callback: "sS" is a start followed by success, "sF" a start followed by failure.
// A repeated or extra report would lengthen the string and fail the comparison.
struct Reports : JStageListener {
  std::string events;
  void onStageStarted() override { events += "s"; }
  void onStageSucceeded() override { events += "S"; }
  void onStageFailed(ZTResult) override { events += "F"; }
  void onStageTimedOut() override { events += "T"; }
};

std::shared_ptr<JSocket> nonBlockingSocket() {
  auto socket = std::make_shared<JSocket>();
  EXPECT_FALSE(socket->create(true).isError());
  socket->setOption(JSocketOption::eIoTimeout, -1);
  return socket;
}

TEST(JTcpConnectStageTest, ALoopbackConnectSucceedsAndAttachingSetsItsBit) {
  dodivtest::LoopbackServer server([](int32_t) {});
  JScheduler scheduler;
  Reports reports;
  auto socket = nonBlockingSocket();
  auto stage = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), server.port());
  stage->attach(socket);
  // The bit is set by attaching alone, before the stage has started or the socket has connected.
  EXPECT_EQ(socket->stageMask(), JStageBit::eTcp);
  stage->setListener(&reports);
  stage->start(scheduler);
  // The loop ends at the second letter, the final report, and is capped at 200 turns so that a
  // stage that never reports fails the test instead of hanging it.
  for (int i = 0; i < 200 && reports.events.size() < 2; ++i) scheduler.runOnce(10);
  EXPECT_EQ(reports.events, "sS");
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
  EXPECT_TRUE(socket->isConnected());
}

TEST(JTcpConnectStageTest, ARefusedConnectFailsWithConnectError) {
  // The test depends on nobody listening on this port when the stage connects.
  const uint16_t port = dodivtest::freePort();
  JScheduler scheduler;
  Reports reports;
  auto stage = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), port);
  stage->attach(nonBlockingSocket());
  stage->setListener(&reports);
  stage->start(scheduler);
  for (int i = 0; i < 200 && reports.events.size() < 2; ++i) scheduler.runOnce(10);
  EXPECT_EQ(reports.events, "sF");
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
}

TEST(JTcpConnectStageTest, ACancelledPendingConnectReportsNothingAndLeavesNoRegistration) {
  // A listener that accepts nothing and has its queue full: further connects stay pending.
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 0);
  uint32_t address = 0;
  uint16_t port = 0;
  // The listener was opened with port 0, which lets the system choose one; the chosen port has to
  // be read back before anything can connect.
  pal::net::localName(listener, address, port);
  std::vector<std::shared_ptr<JSocket>> fillers;
  // The results of these connects are ignored, since some may succeed and others stay pending. The
  // vector keeps the sockets open, because closing them would make room in the queue.
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(nonBlockingSocket());
    fillers.back()->connect(dodivtest::loopback(), port, 50);
  }
  JScheduler scheduler;
  Reports reports;
  auto socket = nonBlockingSocket();
  auto stage = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), port);
  stage->attach(socket);
  stage->setListener(&reports);
  stage->start(scheduler);
  // Anything beyond "s" means that the connect was already decided inside start, so there is
  // nothing left to cancel. The listener is closed first because the skip returns from the test.
  if (reports.events != "s") {
    pal::net::closeSocket(listener);
    GTEST_SKIP() << "the connect did not stay pending (" << reports.events << ")";
  }
  EXPECT_TRUE(socket->isConnectPending());
  EXPECT_EQ(scheduler.monitoredSockets(), 1u);
  stage->cancel();
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
  // These extra turns give a late report the chance to show itself; without them the final "s"
  // would prove little.
  for (int i = 0; i < 5; ++i) scheduler.runOnce(10);
  EXPECT_EQ(reports.events, "s");
  pal::net::closeSocket(listener);
}

// Each event name ends in a space, so the names stay apart in one string. Data is joined across
// calls, so the checks do not depend on how many blocks it came in.
struct Observer : JSocketObserver {
  std::string events;
  std::string sent;
  std::string received;
  void onOpen() override { events += "open "; }
  void onConnecting(uint32_t, uint16_t) override { events += "connecting "; }
  void onConnected() override { events += "connected "; }
  void onClose() override { events += "close "; }
  void onSent(const void* data, uint32_t bytes) override { sent.append(static_cast<const char*>(data), bytes); }
  void onReceived(const void* data, uint32_t bytes) override {
    received.append(static_cast<const char*>(data), bytes);
  }
};

TEST(JSocketObserverTest, TheObserverSeesTheLifeAndEveryBlock) {
  // The server answers only once it has read "ping", so the reply cannot arrive before the write
  // it belongs to.
  dodivtest::LoopbackServer server([](int32_t fd) {
    dodivtest::receiveUntil(fd, "ping");
    dodivtest::sendAll(fd, "pong\n");
  });
  auto observer = std::make_shared<Observer>();
  JSocket socket;
  socket.setObserver(observer);
  ASSERT_FALSE(socket.create(true).isError());
  ASSERT_FALSE(socket.connect(dodivtest::loopback(), server.port(), 5000).isError());
  uint32_t written = 0;
  ASSERT_FALSE(socket.write("ping", 4, written).isError());
  char line[16];
  uint32_t consumed = 0;
  ASSERT_FALSE(socket.readLine(line, sizeof(line), consumed, nullptr).isError());
  socket.close();
  EXPECT_EQ(observer->events, "open connecting connected close ");
  EXPECT_EQ(observer->sent, "ping");
  // The line end is part of what the observer saw, as it is told of the bytes as they came off the
  // socket.
  EXPECT_EQ(observer->received, "pong\n");
}

// Records what the monitor's handler saw, and whether the observer had heard onConnected by then.
struct OrderHandler : JSocketHandler {
  // A plain pointer that must be set before the handler is registered; the test's shared pointer
  // keeps the observer alive.
  Observer* observer = nullptr;
  std::string seenAtCall;
  void onSocketReady(JSocketMonitorEntry&, uint32_t ready) override {
    // Takes a copy of the events at the first writable call only. Later calls leave it alone, so
    // an onConnected that came too late could not slip into the result.
    if (seenAtCall.empty() && (ready & JSocketEvent::eWritable)) seenAtCall = observer->events;
  }
};

TEST(JSocketMonitorTest, APendingConnectIsCompletedBeforeTheHandlerSeesWritable) {
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 0);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  std::vector<std::shared_ptr<JSocket>> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(nonBlockingSocket());
    fillers.back()->connect(dodivtest::loopback(), port, 50);
  }
  auto observer = std::make_shared<Observer>();
  auto socket = std::make_shared<JSocket>();
  socket->setObserver(observer);
  ASSERT_FALSE(socket->create(true).isError());
  socket->setOption(JSocketOption::eIoTimeout, -1);
  ZTResult started = socket->connect(dodivtest::loopback(), port, -1);
  // A connect begun without waiting reports eTimeout while it is pending. Any other code means it
  // was decided at once and the order cannot be tested.
  if (started.getCode() != ZTError::eTimeout) {
    pal::net::closeSocket(listener);
    GTEST_SKIP() << "the connect did not stay pending";
  }
  EXPECT_EQ(std::u16string(started.getMessage()), u"connect timed out");
  EXPECT_TRUE(socket->isConnectPending());
  JScheduler scheduler;
  OrderHandler handler;
  handler.observer = observer.get();
  ASSERT_FALSE(scheduler.monitorSocket(socket, &handler, JSocketEvent::eWritable).isError());
  // Emptying the accept queue lets the retried handshake through.
  pal::net::setNonBlocking(listener, true);
  std::vector<int32_t> accepted;
  // Far more turns than the other loops have, as the kernel lets some time pass before it repeats
  // a handshake that the full queue dropped.
  for (int i = 0; i < 1000 && handler.seenAtCall.empty(); ++i) {
    // The listener no longer blocks, so accept gives a negative value once the queue is empty and
    // ends the inner loop. The accepted sockets are kept open until the end.
    for (int32_t fd; (fd = pal::net::accept(listener)) >= 0;) accepted.push_back(fd);
    scheduler.runOnce(10);
  }
  EXPECT_EQ(handler.seenAtCall, "open connecting connected ");
  EXPECT_FALSE(socket->isConnectPending());
  // The handler was declared after the scheduler and is destroyed before it, so its registration
  // is given up while it still exists.
  scheduler.monitorSocket(socket, nullptr, 0);
  for (int32_t fd : accepted) pal::net::closeSocket(fd);
  pal::net::closeSocket(listener);
}

// ---- objects that outlive their scheduler ----

// A scheduler in storage of the test's own, scrambled once the scheduler is destroyed, so that an
// object reaching it afterwards works on garbage rather than on memory that still looks right.
class ScrappedScheduler {
 public:
  // Builds the scheduler in the raw bytes, so its lifetime can end while the storage stays in
  // place and can still be written.
  ScrappedScheduler() { new (storage_) JScheduler(); }
  ~ScrappedScheduler() {
    // Covers a test that leaves before scrap: the scheduler is then destroyed here, and after
    // scrap it must not be destroyed twice.
    if (!scrapped_) get().~JScheduler();
  }
  JScheduler& get() { return *std::launder(reinterpret_cast<JScheduler*>(storage_)); }
  void scrap() {
    get().~JScheduler();
    scrapped_ = true;
    // Gives 11, 48, 85 and so on. As 37 is odd, a zero byte turns up only once in 256, so no
    // pointer in the storage reads as null and slips past a null check.
    for (size_t i = 0; i < sizeof(storage_); ++i) storage_[i] = static_cast<unsigned char>(i * 37 + 11);
  }

 private:
  alignas(JScheduler) unsigned char storage_[sizeof(JScheduler)];
  bool scrapped_ = false;
};

struct LongDeadline : JDeadlineTask {
  void onTimeout() override {}
};

struct Unanswered : JProxyAddressResolverListener {
  void onAddressesResolved(const JIpList&) override {}
  void onResolutionFailed(const ZTResult&) override {}
};

// A shared_ptr<void> still runs the destructor of the type it was made from, so one table can hold
// unrelated classes and reset cleans up each of them properly.
struct OutlivingCase {
  const char* name;
  // Binds an object to the scheduler; the answer keeps it alive.
  std::function<std::shared_ptr<void>(JScheduler&, const std::shared_ptr<JSocket>&)> bind;
};

TEST(JSchedulerLifetimeTest, ObjectsDestroyedAfterTheirSchedulerLeaveItAlone) {
  // Static, so that it outlives each resolver that was given its address.
  static Unanswered unanswered;
  const OutlivingCase cases[] = {
      {"connect stage",
       [](JScheduler& scheduler, const std::shared_ptr<JSocket>& socket) {
         auto stage = std::make_shared<JTcpConnectStage>(dodivtest::loopback(), socket->getPeerPort());
         stage->attach(nonBlockingSocket());
         stage->start(scheduler);
         return std::shared_ptr<void>(stage);
       }},
      {"HTTP read stage",
       [](JScheduler& scheduler, const std::shared_ptr<JSocket>& socket) {
         auto stage = std::make_shared<JHttpResponseHeadStage>(socket);
         stage->start(scheduler);
         // Shows that the stage is really registered. Without that its destructor would have
         // nothing to undo and the case would prove nothing.
         EXPECT_EQ(scheduler.monitoredSockets(), 1u);
         return std::shared_ptr<void>(stage);
       }},
      {"address resolver",
       [](JScheduler& scheduler, const std::shared_ptr<JSocket>&) {
         auto resolver = std::make_shared<JProxyAddressResolver>(&unanswered);
         resolver->resolve(ZTString(u"localhost"), scheduler);
         // The scheduler is not turned in this test, so the lookup still counts as unfinished when
         // the scheduler goes.
         EXPECT_TRUE(resolver->pending());
         return std::shared_ptr<void>(resolver);
       }},
      {"deadline task",
       [](JScheduler& scheduler, const std::shared_ptr<JSocket>&) {
         auto task = std::make_shared<LongDeadline>();
         task->startTimer(scheduler, 600000);
         return std::shared_ptr<void>(task);
       }},
  };
  for (const OutlivingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The server reads and sends nothing, so the response head the HTTP stage waits for never
    // arrives.
    dodivtest::LoopbackServer server([](int32_t fd) { dodivtest::receiveUntil(fd, "bye"); });
    auto socket = dodivtest::connectTo(server.port(), -1);
    std::shared_ptr<void> object;
    {
      // The wrapper outlives the reset at the end of the block, so the scrambled bytes are still
      // valid memory when the object's destructor runs.
      ScrappedScheduler scheduler;
      object = c.bind(scheduler.get(), socket);
      scheduler.scrap();
      // Destroyed after the scheduler: its clean-up must not reach the scrambled storage.
      object.reset();
    }
    socket->close();
  }
}

}  // namespace
