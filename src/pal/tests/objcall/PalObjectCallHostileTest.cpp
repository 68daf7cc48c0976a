// Peers that misbehave on purpose: while each probe runs, a fresh process still gets its call
// answered within a second, and the receiver's memory stays bounded. Also the run folders of
// users that someone else tried to take.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pal/objcall/PalObjectCallInternal.h"
#include "pal/process/PalProcessInfo.h"
#include "pal/tests/objcall/PalObjectCallFixture.h"
#include "testsupport/TvqTimeScale.h"

#if defined(__SANITIZE_ADDRESS__)
#define TVQ_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVQ_HOSTILE_ASAN 1
#endif
#endif

namespace pal {
namespace {

using namespace objcalltest;
using testing::ITestPeer;
using testing::TestPeer;
using Clock = std::chrono::steady_clock;

// Under the address sanitizer the resident size says nothing: shadow memory, and freed blocks
// held back on purpose. What the heap has handed out and not got back still does.
#if defined(TVQ_HOSTILE_ASAN)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

// A figure of /proc/self/status ("Threads:", "VmRSS:" in KiB).
long statusFigure(const std::string& wanted) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(wanted)) return std::strtol(line.c_str() + wanted.size(), nullptr, 10);
  return 0;
}

// The heap's blocks in use, in MiB.
long heapInUseMiB() { return static_cast<long>(pal::heapBytesInUse() >> 20); }

// What this process holds, in MiB.
long heldMiB() { return kResidentSizeTells ? statusFigure("VmRSS:") / 1024 : heapInUseMiB(); }

// Peak virtual size, peak resident size and heap in use of this process, in MiB.
struct Memory {
  long peakMiB = 0;
  long residentMiB = 0;
  long heapMiB = 0;
};
Memory memoryNow() { return Memory{statusFigure("VmPeak:") / 1024, statusFigure("VmHWM:") / 1024, heapInUseMiB()}; }
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
void captureLog(const char* line) {
  std::lock_guard<std::mutex> lock(logMutex());
  logLines().push_back(line);
}

// Writes a Call frame of method `method` on `exportId` with the values `values` adds.
template <typename F>
std::vector<uint8_t> callFrame(uint64_t exportId, int32_t method, uint64_t callId, F&& values) {
  objcall::PayloadWriter w;
  w.id(exportId);
  w.guid(ITestPeer::kIid);
  w.i32(method);
  values(w);
  return frame(objcall::FrameType::Call, w, callId);
}

class HostilePeerTest : public ObjectCallTest {
 protected:
  void SetUp() override {
    ObjectCallTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(logMutex());
      logLines().clear();
    }
    setObjectCallLogSink(captureLog);
    local_ = new TestPeer;
    clsid_ = newClsid();
    ASSERT_EQ(coRegisterClassObject(clsid_, static_cast<ITestPeer*>(local_), &cookie_), hr::S_OK_);
  }
  void TearDown() override {
    coRevokeClassObject(cookie_);
    local_->Release();
    ObjectCallTest::TearDown();
    setObjectCallLogSink(nullptr);
  }

  bool logged(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(logMutex());
    for (const std::string& l : logLines())
      if (l.find(fragment) != std::string::npos) return true;
    return false;
  }

  // A new process finds our class object and calls it, and is answered (the child times its own
  // lookup and call and answers 4 when that took ten seconds or more).
  void expectFreshClientServed() {
    const tvqtest::Child c = tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {"call", narrowClsid(clsid_)});
    EXPECT_EQ(tvqtest::reapChild(c.pid), 0) << "4: the answer took ten seconds or more";
  }

  // The export id our class object has for `client`.
  uint64_t exportIdFor(RawClient& client) {
    objcall::PayloadWriter w;
    w.guid(clsid_);
    w.guid(ITestPeer::kIid);
    EXPECT_TRUE(client.send(frame(objcall::FrameType::GetClassObject, w, 1)));
    std::optional<objcall::Frame> f = client.frame();
    if (!f) return 0;
    objcall::PayloadReader r = f->payload.reader();
    int32_t h = 0;
    objcall::ObjectRef ref;
    bool present = false;
    EXPECT_TRUE(r.i32(h) && h == hr::S_OK_ && r.object(ref, present) && present);
    return ref.exportId;
  }

  TestPeer* local_ = nullptr;
  GUID clsid_{};
  uint32_t cookie_ = 0;
};

TEST_F(HostilePeerTest, IdleConnectionsAndHalfSentFramesAreBounded) {
  resetResidentPeak();
  const Memory before = memoryNow();
  std::vector<std::unique_ptr<RawClient>> clients;
  int refused = 0;
  for (uint32_t i = 0; i < objcall::kMaxConnectionsPerPeer + 4; ++i) {
    auto c = std::make_unique<RawClient>(socketPath());
    ASSERT_TRUE(c->connected());
    const std::optional<int32_t> welcome = c->answer();
    if (welcome != hr::S_OK_) {
      EXPECT_EQ(welcome, hr::RPC_S_SERVER_TOO_BUSY_);
      ++refused;
      continue;
    }
    // A header announcing the largest frame, and a few of its bytes.
    std::vector<uint8_t> bytes = callFrame(1, 4, 1, [](objcall::PayloadWriter&) {});
    const uint32_t announced = objcall::kMaxPayloadBytes;
    std::memcpy(bytes.data() + 4, &announced, 4);
    ASSERT_TRUE(c->send(bytes));
    clients.push_back(std::move(c));
  }
  EXPECT_GE(refused, 4);
  EXPECT_TRUE(logged("connections already"));
  expectFreshClientServed();
  const Memory after = memoryNow();
  ASSERT_GT(before.residentMiB, 0) << "the status figures were read";
  // Announced were 20 frames of 64 MiB. (Not the virtual size: the call threads' stacks and heap
  // arenas reserve far more of it than they use.)
  EXPECT_LT(after.heapMiB - before.heapMiB, 64);
  if (kResidentSizeTells) {
    EXPECT_LT(after.residentMiB - before.residentMiB, 64);
  }
}

TEST_F(HostilePeerTest, PeerThatNeverReadsItsAnswersIsCutOff) {
  RawClient attacker(socketPath());
  ASSERT_EQ(attacker.answer(), hr::S_OK_);
  const uint64_t id = exportIdFor(attacker);
  ASSERT_NE(id, 0u);
  const timeval limit{5 * static_cast<time_t>(tvqtest::timeScale()), 0};
  ::setsockopt(attacker.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  BstrOwner big;
  big.s = sysAllocStringByteLen(nullptr, 1u << 20);
  std::memset(big.s, 0x42, 1u << 20);
  const std::vector<uint8_t> echo = callFrame(id, 0, 7, [&](objcall::PayloadWriter& w) { w.bstr(big.s); });
  resetResidentPeak();
  const Memory before = memoryNow();
  std::atomic<int> sent{0};
  // Echo calls of 1 MiB whose answers are never read: more answers than the limit allows.
  std::thread flood([&] {
    for (int i = 0; i < 400 && attacker.send(echo); ++i) ++sent;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  expectFreshClientServed();
  flood.join();
  EXPECT_LT(sent, 400) << "the connection should have been closed";
  EXPECT_TRUE(logged("reads no answers"));
  const Memory after = memoryNow();
  EXPECT_LT(after.heapMiB - before.heapMiB, 512);
  if (kResidentSizeTells) {
    EXPECT_LT(after.residentMiB - before.residentMiB, 512);
  }
  expectFreshClientServed();
}

TEST_F(HostilePeerTest, HandOffsToAProcessThatNeverAcceptsGiveUp) {
  tvqtest::Child stuck = tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {"neveraccept", narrowClsid(clsid_)}, {}, true);
  const std::string stuckSocket = root_.path() + "/run/tvq/objcall/" + std::to_string(::geteuid()) + "/" +
                                  std::to_string(stuck.pid) + ".sock";
  ASSERT_TRUE(tvqtest::eventually([&] { return std::filesystem::exists(stuckSocket); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its queue fills
  RawClient attacker(socketPath());
  ASSERT_EQ(attacker.answer(), hr::S_OK_);
  const uint64_t id = exportIdFor(attacker);
  ASSERT_NE(id, 0u);
  const int calls = static_cast<int>(objcall::kMaxCallsPerPeer) + 6;
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    objcall::PayloadWriter w;
    w.id(id);
    w.i32(stuck.pid);
    ASSERT_TRUE(attacker.send(frame(objcall::FrameType::HandOff, w, 100 + i)));
  }
  expectFreshClientServed();
  int busy = 0, failed = 0;
  for (int i = 0; i < calls; ++i) {
    const std::optional<int32_t> h = attacker.answer();
    ASSERT_TRUE(h.has_value()) << i;
    if (*h == hr::RPC_S_SERVER_TOO_BUSY_) ++busy;
    else if (hrFailed(*h)) ++failed;
  }
  EXPECT_GE(busy, 6);
  EXPECT_EQ(busy + failed, calls);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(objcall::kConnectMs + 3000));
  EXPECT_TRUE(logged("gave up"));
  EXPECT_TRUE(logged("calls waiting already"));
  ::close(stuck.stdinWrite);
  stuck.stdinWrite = -1;
  EXPECT_EQ(tvqtest::reapChild(stuck.pid), 0);
}

// A number array announcing 2^31 - 1 elements in a few bytes.
std::vector<uint8_t> arrayCountFrame() {
  objcall::PayloadWriter inner;
  inner.i32(VT_I4_);
  inner.i32(0);
  inner.i32(std::numeric_limits<int32_t>::max());
  std::vector<uint8_t> in = frame(objcall::FrameType::Call, inner);
  std::vector<uint8_t> value;
  rawValue(value, static_cast<uint8_t>(objcall::Kind::Array), static_cast<uint32_t>(in.size() - objcall::kFrameHeaderBytes + 5), 0);
  value.insert(value.end(), in.begin() + objcall::kFrameHeaderBytes, in.end());
  rawValue(value, static_cast<uint8_t>(objcall::Kind::Bstr), 0, 0);
  return value;
}

TEST_F(HostilePeerTest, ArrayCountBeyondItsBytesClosesTheConnectionWithoutAllocating) {
  RawClient attacker(socketPath());
  ASSERT_EQ(attacker.answer(), hr::S_OK_);
  const uint64_t id = exportIdFor(attacker);
  ASSERT_NE(id, 0u);
  const std::vector<uint8_t> array = arrayCountFrame();
  std::vector<uint8_t> bytes = callFrame(id, 1, 9, [&](objcall::PayloadWriter&) {});
  bytes.insert(bytes.end(), array.begin(), array.end());
  const uint32_t length = static_cast<uint32_t>(bytes.size() - objcall::kFrameHeaderBytes);
  std::memcpy(bytes.data() + 4, &length, 4);
  const Memory before = memoryNow();
  ASSERT_TRUE(attacker.send(bytes));
  EXPECT_EQ(attacker.answer(), std::nullopt);
  EXPECT_LT(memoryNow().peakMiB - before.peakMiB, 1024) << "8 GiB asked for";
  expectFreshClientServed();
}

TEST(ObjectCallFrameTest, ArrayCountRegressionInputIsRefusedBeforeAllocating) {
  // The fuzzer's input: a frame whose payload is such an array.
  std::ifstream in(TVQ_OBJCALL_FRAME_CORPUS "/array-count-beyond-bytes", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  objcall::FrameAssembler assembler;
  const auto [at, room] = assembler.space();
  ASSERT_GE(room, bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  assembler.received(bytes.size());
  objcall::Frame f;
  ASSERT_EQ(assembler.next(f), objcall::FrameAssembler::Status::Frame);
  const std::vector<uint8_t> expected = arrayCountFrame();
  EXPECT_EQ(std::vector<uint8_t>(f.payload.bytes.data(), f.payload.bytes.data() + f.payload.size()), expected);
  const Memory before = memoryNow();
  objcall::PayloadReader r = f.payload.reader();
  SAFEARRAY* a = nullptr;
  EXPECT_FALSE(r.array(a));
  EXPECT_EQ(a, nullptr);
  EXPECT_LT(memoryNow().peakMiB - before.peakMiB, 1024);
}

TEST_F(ObjectCallTest, AUserWhoPreCreatesAnotherUsersRunFolderBlocksNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run children as other users";
  uint32_t victim = freshUid();
  while (victim == 65534) victim = freshUid();
  const std::string squatArgs[] = {"squat", narrowClsid(newClsid()), "65534", std::to_string(victim)};
  auto squat = [&] {
    const tvqtest::Child c = tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {squatArgs, squatArgs + 4});
    return tvqtest::reapChild(c.pid);
  };
  // Before any folder exists, and again after they do.
  stopObjectCalls();
  std::error_code ec;
  std::filesystem::remove_all(root_.path() + "/run", ec);
  EXPECT_EQ(squat(), 0) << "nobody made a folder before the system did";
  ASSERT_EQ(startObjectCalls(), hr::S_OK_);
  EXPECT_EQ(squat(), 0) << "nobody made a folder beside the system's";

  PeerProcess& v = spawnPeer(std::to_string(victim), false);
  admitPeerProcess(v.child.pid);
  HRESULT h = hr::S_OK_;
  ASSERT_TRUE(tvqtest::eventually([&] {
    h = coGetClassObject(v.clsid, ITestPeer::kIid, reinterpret_cast<void**>(&v.peer));
    return h != hr::REGDB_E_CLASSNOTREG_;
  }));
  ASSERT_EQ(h, hr::S_OK_);
  int32_t pid = 0, uid = -1;
  ASSERT_EQ(v.peer->whoCalls(&pid, &uid), hr::S_OK_);
  EXPECT_EQ(uid, 0);

  // Another process of the same uid, not admitted, is still refused.
  auto* local = new TestPeer;
  const GUID ours = newClsid();
  uint32_t cookie = 0;
  ASSERT_EQ(coRegisterClassObject(ours, static_cast<ITestPeer*>(local), &cookie), hr::S_OK_);
  const tvqtest::Child reach =
      tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {"reach", narrowClsid(ours), std::to_string(victim)});
  EXPECT_EQ(tvqtest::reapChild(reach.pid), 0) << "0: refused with E_ACCESSDENIED";
  EXPECT_EQ(coRevokeClassObject(cookie), hr::S_OK_);
  local->Release();
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

// Child processes of one user, each running one command of the test child until the test ends.
struct PeerSet {
  std::vector<tvqtest::Child> children;
  void start(size_t count, const std::vector<std::string>& args) {
    for (size_t i = 0; i < count; ++i) children.push_back(tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, args, {}, true));
  }
  ~PeerSet() {
    for (tvqtest::Child& c : children) {
      ::kill(c.pid, SIGKILL);
      ::close(c.stdinWrite);
      tvqtest::reapChild(c.pid);
    }
  }
};

// Only a peer of root or of our own uid answers for another user's process.
TEST_F(ObjectCallTest, AVouchOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  const uint32_t uid = freshUid();
  PeerProcess& user = spawnPeer(std::to_string(uid), false);
  // Vouched for while it is root still, the child needs no word.
  uint32_t seen = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return objcall::uidOfProcess(user.child.pid, seen) && seen == uid; }));
  const uint64_t started = objcall::processStartTime(user.child.pid);
  ASSERT_NE(started, 0u);
  objcall::Endpoint& e = objcall::Endpoint::get();
  EXPECT_EQ(e.admitVouched(CallerIdentity{user.child.pid, uid, uid}, user.child.pid, started), hr::E_ACCESSDENIED_);
  EXPECT_FALSE(e.admitted(CallerIdentity{user.child.pid, uid, uid}));
  EXPECT_EQ(e.admitVouched(CallerIdentity{1, 0, 0}, user.child.pid, started + 1), hr::E_INVALIDARG_);
  EXPECT_FALSE(e.admitted(CallerIdentity{user.child.pid, uid, uid}));
  EXPECT_EQ(e.admitVouched(CallerIdentity{1, 0, 0}, user.child.pid, started), hr::S_OK_);
  EXPECT_TRUE(e.admitted(CallerIdentity{user.child.pid, uid, uid}));
}

TEST_F(HostilePeerTest, PeersThatLeaveCallbacksUnansweredLeaveCallThreadsForAFreshPeer) {
  // The call threads an earlier test's peers held end with their connections: counted from a
  // drained pool, or that test's threads and these together fill it.
  EXPECT_TRUE(tvqtest::eventually([&] { return statusFigure("Threads:") < 200; })) << "an earlier test's threads stay";
  // 20 processes of our user, each with 64 calls whose callbacks never come back: more than the
  // pool's 1,024 call threads.
  PeerSet peers;
  peers.start(20, {"pin", narrowClsid(clsid_), std::to_string(objcall::kMaxCallsPerPeer)});
  // Until the callbacks stop coming in.
  long last = 0;
  EXPECT_TRUE(tvqtest::eventually([&] {
    const long now = statusFigure("Threads:");
    const bool settled = now == last && now >= 1000;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return settled;
  })) << last << " threads";
  int32_t blocked = 0;
  local_->blockedCalls(&blocked);
  EXPECT_EQ(blocked, 0) << "the callbacks wait in the peers, not here";
  expectFreshClientServed();
}

TEST_F(HostilePeerTest, PeersHoldingIdleConnectionsLeaveDescriptorsForAFreshPeer) {
  // At the usual limit of 1,024 descriptors, 51 processes with 20 idle connections each.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight{1024, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  {
    PeerSet peers;
    peers.start(51, {"idle", narrowClsid(clsid_), socketPath(), std::to_string(objcall::kMaxConnectionsPerPeer)});
    // Until every peer has asked for its connections (sanitized peers start far more slowly).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500 * tvqtest::timeScale()));
    expectFreshClientServed();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(HostilePeerTest, TheDescriptorLimitIsRaisedWhenTheEndpointStarts) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max <= 1024) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  stopObjectCalls();
  rlimit low{1024, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  ASSERT_EQ(startObjectCalls(), hr::S_OK_);
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(coRegisterClassObject(clsid_, static_cast<ITestPeer*>(local_), &cookie_), hr::S_OK_);
}

TEST_F(HostilePeerTest, MemoryAfterRoundsOfClosedHalfSentFramesReturnsNearItsStart) {
  // A header announcing the largest frame, and 256 KiB of it.
  std::vector<uint8_t> bytes = callFrame(1, 4, 1, [](objcall::PayloadWriter&) {});
  const uint32_t announced = objcall::kMaxPayloadBytes;
  std::memcpy(bytes.data() + 4, &announced, 4);
  bytes.resize(bytes.size() + (256u << 10), 0x41);
  auto round = [&] {
    for (int batch = 0; batch < 55; ++batch) {
      std::vector<std::unique_ptr<RawClient>> clients;
      for (uint32_t i = 0; i < objcall::kMaxConnectionsPerPeer; ++i) {
        auto c = std::make_unique<RawClient>(socketPath());
        if (c->answer() != hr::S_OK_) continue;
        c->send(bytes);
        clients.push_back(std::move(c));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the closed connections held has gone back once they are all closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return heldMiB();
  };
  const long start = heldMiB();
  std::vector<long> after;
  for (int i = 0; i < 3; ++i) after.push_back(round());
  // Measured from the first round: what it leaves (cached thread stacks, allocator arenas) depends
  // on what the process ran before, in a whole run tens of MiB; what rounds keep adds up after it.
  EXPECT_LT(after[2] - after[0], 32) << "MiB kept: " << start << " -> " << after[0] << " -> " << after[1] << " -> "
                                     << after[2];
  expectFreshClientServed();
}

}  // namespace
}  // namespace pal

namespace pal {
namespace {

TEST_F(HostilePeerTest, PeersHoldingIdleConnectionsInAnyMixLeaveRoomForAFreshPeer) {
  // 45 processes with 20 idle connections each take the endpoint past seven eighths of 1,024
  // descriptors; then 40 with 2 each take it past fifteen sixteenths.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight{1024, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  {
    PeerSet many, few;
    many.start(45, {"idle", narrowClsid(clsid_), socketPath(), std::to_string(objcall::kMaxConnectionsPerPeer)});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500 * tvqtest::timeScale()));
    few.start(40, {"idle", narrowClsid(clsid_), socketPath(), "2"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500 * tvqtest::timeScale()));
    for (int i = 0; i < 3; ++i) expectFreshClientServed();
    EXPECT_TRUE(logged("closed for peer"));
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(HostilePeerTest, UnansweredCallbacksInAnyMixKeepThePoolWithinItsCap) {
  const long before = statusFigure("Threads:");
  // Peers that fill the pool to its cap, peers that take the reserve two calls at a time, and
  // peers whose calls come in beyond both.
  PeerSet peers;
  const std::string clsid = narrowClsid(clsid_);
  const std::string all = std::to_string(objcall::kMaxCallsPerPeer);
  peers.start(16, {"pin", clsid, all});
  peers.start(130, {"pin", clsid, "2"});
  peers.start(40, {"pin", clsid, all});
  long last = 0, most = 0;
  EXPECT_TRUE(tvqtest::eventually([&] {
    const long now = statusFigure("Threads:");
    most = std::max(most, now);
    const bool settled = now == last && now >= 1000;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return settled;
  })) << last << " threads";
  EXPECT_LE(most, before + static_cast<long>(objcall::kMaxCallThreads + objcall::kReserveThreads))
      << most << " threads, " << before << " before";
}

TEST_F(HostilePeerTest, AUserOwningTheFoldersAboveTheRunFolderCannotSwapIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run children as another user";
  auto take = [&](const char* step) {
    const tvqtest::Child c = tvqtest::spawnProgram(TVQ_PAL_OBJCALL_CHILD, {"take", narrowClsid(clsid_), "65534", step});
    return tvqtest::reapChild(c.pid);
  };
  // A system root anyone may write to (sticky, as /tmp) where nobody made run/ and run/tvq
  // before root did; or root's run/ that anyone may write to, where nobody made run/tvq.
  struct Case {
    const char* what;
    const char* make;
    mode_t runMode;
  };
  for (const Case& c : {Case{"run/ of nobody", "make", 0}, Case{"run/tvq of nobody", "maketvq", 01777}}) {
    SCOPED_TRACE(c.what);
    stopObjectCalls();
    std::error_code ec;
    std::filesystem::remove_all(root_.path() + "/run", ec);
    ASSERT_EQ(::chmod(root_.path().c_str(), 01777), 0);
    if (c.runMode) {
      ASSERT_EQ(::mkdir((root_.path() + "/run").c_str(), c.runMode), 0);
      ASSERT_EQ(::chmod((root_.path() + "/run").c_str(), c.runMode), 0);
    }
    EXPECT_EQ(take(c.make), 0);
    {
      std::lock_guard<std::mutex> lock(logMutex());
      logLines().clear();
    }
    ASSERT_EQ(startObjectCalls(), hr::S_OK_);
    ASSERT_EQ(coRegisterClassObject(clsid_, static_cast<ITestPeer*>(local_), &cookie_), hr::S_OK_);
    EXPECT_TRUE(logged("was not safe"));
    EXPECT_EQ(take("swap"), 1) << "nobody moved root's live run folder";
    for (int i = 0; i < 3; ++i) expectFreshClientServed();
  }
  ::chmod(root_.path().c_str(), 0755);
}

}  // namespace
}  // namespace pal
