// Several threads and nested callbacks on the connections between two processes.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/tests/objcall/PalObjectCallFixture.h"

namespace pal {
namespace {

using namespace objcalltest;
using testing::ITestPeer;
using testing::TestPeer;

TEST_F(ObjectCallTest, NestedCallbackChainIsServedByTheWaitingCaller) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  auto* local = new TestPeer;
  // A -> B.relay -> A.callBack -> B.echoText, all while A's first call waits.
  BstrOwner text, answer;
  text.s = sysAllocString(u"through four calls");
  TestPeer::callBackThread() = 0;
  ASSERT_EQ(b.peer->relay(static_cast<ITestPeer*>(local), b.peer, text.s, &answer.s), hr::S_OK_);
  ASSERT_NE(answer.s, nullptr);
  EXPECT_EQ(std::u16string(answer.s), u"through four calls");
  // The callback into A ran on the thread that waited for the first call.
  EXPECT_EQ(TestPeer::callBackThread(), static_cast<int>(::gettid()));
  local->Release();
}

TEST_F(ObjectCallTest, ThreadsCallingOneProxyAtOnceEachGetTheirOwnAnswers) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::atomic<int> wrong{0}, failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kCalls; ++i) {
        const std::string mark = std::to_string(t) + ":" + std::to_string(i);
        const std::u16string wide(mark.begin(), mark.end());
        BstrOwner in, out;
        in.s = sysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
        int32_t a = 0;
        int64_t bb = 0;
        float c = 0;
        uint8_t d = 0;
        if (hrFailed(b.peer->echoText(in.s, &out.s)) ||
            hrFailed(b.peer->echoNumbers(t, int64_t{i} << 20, static_cast<float>(i), static_cast<uint8_t>(t), &a, &bb,
                                         &c, &d))) {
          ++failed;
          continue;
        }
        if (!out.s || std::u16string(out.s, sysStringLen(out.s)) != wide || a != t || bb != int64_t{i} << 20 ||
            c != static_cast<float>(i) || d != t)
          ++wrong;
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(ObjectCallTest, PeerKilledWhileSeveralThreadsWaitFailsEachCall) {
  PeerProcess& b = spawnPeer();
  ASSERT_NE(b.peer, nullptr);
  constexpr int kWaiting = 4;
  std::vector<HRESULT> results(kWaiting, hr::S_OK_);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiting; ++i) threads.emplace_back([&, i] { results[i] = b.peer->block(); });
  int32_t count = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return b.peer->blockedCalls(&count) == hr::S_OK_ && count == kWaiting; }));
  b.kill();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(static_cast<uint32_t>(results[i]), 0x800706BEu) << i;
  EXPECT_EQ(static_cast<uint32_t>(b.peer->nothing()), 0x800706BAu);
}

// A process that ends because of a call it serves (its last object released there) lets that call
// answer first: ended at once, it would leave its caller a broken connection.
TEST_F(ObjectCallTest, AProcessEndingDuringACallWaitsForItsAnswer) {
  PeerProcess& b = spawnPeer("", true, "endoncall");
  ASSERT_NE(b.peer, nullptr);
  BstrOwner text{sysAllocString(u"end")}, answer;
  EXPECT_EQ(b.peer->echoText(text.s, &answer.s), hr::S_OK_);
  EXPECT_EQ(std::u16string(answer.s ? answer.s : u""), u"end");
  EXPECT_EQ(tvqtest::reapChild(b.child.pid), 0);
  b.child.pid = -1;
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

// A call thread that read a connection while its caller waited hands the reading back once it
// delivered the answer, instead of reading every later answer and waking the caller for each.
TEST_F(ObjectCallTest, ACallThreadThatDeliveredAnAnswerGivesTheReadingBack) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  CallerIdentity peer{0x7FFFFFF0, static_cast<uint32_t>(::geteuid()), static_cast<uint32_t>(::getegid())};
  auto c = std::make_shared<objcall::Connection>(ends[0], peer, std::make_shared<objcall::PeerState>(), 0x7FFFFFF0);
  // A reader waiting for bytes waits longer than the test would.
  timeval long_{60, 0};
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &long_, sizeof long_);
  std::atomic<bool> readerDone{false};
  std::thread reader([&] {
    c->readAsCallThread();
    readerDone = true;
  });
  // The other side answers each call with S_OK.
  std::thread answering([&] {
    RawClientOnFd other(ends[1]);
    while (std::optional<objcall::Frame> f = other.frame()) {
      objcall::PayloadWriter w;
      w.i32(hr::S_OK_);
      if (!other.send(frame(objcall::FrameType::Return, w, f->header.callId))) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader waits in its receive
  for (int i = 0; i < 20; ++i) {
    objcall::PayloadWriter w;
    w.i32(i);
    objcall::Frame answer;
    ASSERT_EQ(c->call(objcall::FrameType::Call, w, answer), hr::S_OK_) << i;
  }
  EXPECT_TRUE(tvqtest::eventually([&] { return readerDone.load(); })) << "the call thread kept the reading";
  c->close();
  ::shutdown(ends[1], SHUT_RDWR);
  reader.join();
  answering.join();
  ::close(ends[1]);
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

// Admitting a process kicks the poller from the admitting thread, whenever the endpoint stops or
// starts meanwhile; the kick must never reach a descriptor that another thread opened since.
TEST_F(ObjectCallTest, KicksWhileTheEndpointStopsLeaveOtherThreadsDescriptorsAlone) {
  std::atomic<bool> done{false};
  std::atomic<int> strays{0};
  std::vector<std::thread> bystanders;
  for (int k = 0; k < 2; ++k)
    bystanders.emplace_back([&] {
      while (!done) admitPeerProcess(static_cast<int32_t>(::getpid()));
    });
  bystanders.emplace_back([&] {
    while (!done) {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) continue;
      std::this_thread::yield();
      pollfd p[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
      if (::poll(p, 2, 0) != 0) ++strays;
      ::close(ends[0]);
      ::close(ends[1]);
    }
  });
  for (int round = 0; round < 30; ++round) {
    // The poller rests a while after it starts before a kick has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    stopObjectCalls();
    const HRESULT started = startObjectCalls();
    EXPECT_EQ(started, hr::S_OK_) << round;
    if (started != hr::S_OK_) break;
  }
  done = true;
  for (std::thread& t : bystanders) t.join();
  EXPECT_EQ(strays, 0) << "bytes arrived on descriptors nobody wrote to";
}

}  // namespace
}  // namespace pal
