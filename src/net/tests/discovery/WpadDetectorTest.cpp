#include "net/discovery/JWpadDetector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "net/discovery/JSniffWork.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;

namespace {

constexpr const char16_t* kUrl = u"http://127.0.0.1/wpad.dat";
constexpr uint64_t kHourMs = 3600ull * 1000;

// A lookup answering a set result, held until opened when gated.
struct FakeLookup {
  explicit FakeLookup(bool gated = false) : open(!gated) {}
  JWpadLookup fn() {
    return [this](ZTString& url) {
      std::unique_lock<std::mutex> l(m);
      ++calls;
      cv.wait_for(l, std::chrono::seconds(10 * tvqtest::timeScale()), [this] { return open; });
      url = address;
      return ZTResult(result);
    };
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  int callCount() {
    std::lock_guard<std::mutex> l(m);
    return calls;
  }
  std::mutex m;
  std::condition_variable cv;
  bool open;
  int calls = 0;
  ZTResultCode result = ZTError::eNoError;
  ZTString address = kUrl;
};

struct Outcomes {
  JWpadCallback callback() {
    return [this](const JWpadOutcome& o) { list.push_back(o); };
  }
  std::vector<JWpadOutcome> list;
};

size_t linesWith(zttest::LogCapture& capture, const std::u16string& text) {
  size_t n = 0;
  for (const auto& line : capture.lines()) n += line.find(text) != std::u16string::npos ? 1 : 0;
  return n;
}

class WpadDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override { ztEnableDebugLines(false); }
  // Bounded in passes and in time.
  template <class Done>
  bool pumpUntil(Done done, int passes = 400) {
    passes *= static_cast<int>(tvqtest::timeScale());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * tvqtest::timeScale());
    for (int i = 0; i < passes && !done() && std::chrono::steady_clock::now() < end; ++i) scheduler_.runOnce(5);
    return done();
  }
  int32_t longLimit() const { return static_cast<int32_t>(5000 * tvqtest::timeScale()); }

  zttest::LogCaptureScope log_;
  JScheduler scheduler_;
};

class WpadDetectorClockTest : public WpadDetectorTest {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000ull * 1000000);
    pal::setClock(clock_);
    WpadDetectorTest::SetUp();
  }
  void TearDown() override {
    WpadDetectorTest::TearDown();
    pal::setClock(nullptr);
  }
  std::shared_ptr<pal::ManualClock> clock_;
};

TEST_F(WpadDetectorTest, TwoRequestsWithinOneDetectionShareItAndTheAddress) {
  FakeLookup lookup(true);
  Outcomes a, b;
  {
    JWpadDetector detector(lookup.fn());
    EXPECT_FALSE(detector.state().first);
    auto ra = detector.request(scheduler_, longLimit(), a.callback());
    auto rb = detector.request(scheduler_, longLimit(), b.callback());
    EXPECT_TRUE(detector.state().first);
    EXPECT_EQ(detector.state().second, 0u);
    lookup.release();
    ASSERT_TRUE(pumpUntil([&] { return a.list.size() == 1 && b.list.size() == 1; }));
    EXPECT_TRUE(ra->finished());
    EXPECT_TRUE(rb->finished());
  }
  EXPECT_EQ(lookup.callCount(), 1);
  EXPECT_EQ(linesWith(*log_.capture, u"WPAD already running"), 1u);
  EXPECT_EQ(linesWith(*log_.capture, u"JRunWpadTask: enter"), 1u);
  EXPECT_EQ(linesWith(*log_.capture, u"WPAD source 3"), 1u);
  EXPECT_TRUE(log_.capture->contains(u"JRunWpadTask: url=http://127.0.0.1/wpad.dat"));
  EXPECT_EQ(linesWith(*log_.capture, u"JRunWpadTask: exit"), 1u);
  for (const auto* o : {&a, &b}) {
    ASSERT_EQ(o->list[0].kind, JWpadOutcome::eSuccess);
    EXPECT_EQ(zttest::narrow(o->list[0].address.c_str()), "http://127.0.0.1/wpad.dat");
  }
}

TEST_F(WpadDetectorClockTest, AKeptAddressAnswersForSixHoursThenANewDetectionRuns) {
  FakeLookup lookup;
  JWpadDetector detector(lookup.fn());
  Outcomes out;
  detector.request(scheduler_, longLimit(), out.callback());
  ASSERT_TRUE(pumpUntil([&] { return out.list.size() == 1; }));

  clock_->advanceMillis(5 * kHourMs);
  auto cached = detector.request(scheduler_, longLimit(), out.callback());
  ASSERT_EQ(out.list.size(), 2u) << "answered before request returned";
  EXPECT_TRUE(cached->finished());
  EXPECT_EQ(out.list[1].kind, JWpadOutcome::eSuccess);
  EXPECT_EQ(zttest::narrow(out.list[1].address.c_str()), "http://127.0.0.1/wpad.dat");
  EXPECT_EQ(lookup.callCount(), 1);

  clock_->advanceMillis(2 * kHourMs);
  detector.request(scheduler_, longLimit(), out.callback());
  EXPECT_EQ(out.list.size(), 2u);
  ASSERT_TRUE(pumpUntil([&] { return out.list.size() == 3; }));
  EXPECT_EQ(out.list[2].kind, JWpadOutcome::eSuccess);
  EXPECT_EQ(lookup.callCount(), 2);
}

TEST_F(WpadDetectorTest, ASuccessWithoutAnAddressFailsEveryWaitingRequest) {
  FakeLookup lookup(true);
  lookup.address = ZTString();
  JWpadDetector detector(lookup.fn());
  Outcomes a, b;
  detector.request(scheduler_, longLimit(), a.callback());
  detector.request(scheduler_, longLimit(), b.callback());
  lookup.release();
  ASSERT_TRUE(pumpUntil([&] { return a.list.size() == 1 && b.list.size() == 1; }));
  for (const auto* o : {&a, &b}) {
    ASSERT_EQ(o->list[0].kind, JWpadOutcome::eFailure);
    EXPECT_EQ(o->list[0].result.getCode(), ZTError::eNotFound);
    EXPECT_EQ(zttest::narrow(o->list[0].result.getMessage()), "WPAD execution reported success without valid URL");
  }
}

TEST_F(WpadDetectorClockTest, AFailedLookupAnswers2001AndKeepsTheAddressFound) {
  FakeLookup lookup;
  JWpadDetector detector(lookup.fn());
  Outcomes out;
  detector.request(scheduler_, longLimit(), out.callback());
  ASSERT_TRUE(pumpUntil([&] { return out.list.size() == 1; }));

  clock_->advanceMillis(7 * kHourMs);
  lookup.result = ZTError::eNotFound;
  lookup.address = u"http://127.0.0.1/other.dat";
  detector.request(scheduler_, longLimit(), out.callback());
  ASSERT_TRUE(pumpUntil([&] { return out.list.size() == 2; }));
  ASSERT_EQ(out.list[1].kind, JWpadOutcome::eFailure);
  EXPECT_EQ(out.list[1].result.getCode(), ZTError::eSomeError);
  EXPECT_EQ(zttest::narrow(out.list[1].result.getMessage()), "WPAD failed, err=2008");
  EXPECT_TRUE(log_.capture->contains(u"JRunWpadTask: failed, err=2008"));

  // Back within the six hours of the success: the address kept from it answers.
  clock_->setFileTime(pal::kFileTimeUnixEpoch + 10000000ull * 1000000 + 10000000ull * 3600);
  detector.request(scheduler_, longLimit(), out.callback());
  ASSERT_EQ(out.list.size(), 3u);
  EXPECT_EQ(out.list[2].kind, JWpadOutcome::eSuccess);
  EXPECT_EQ(zttest::narrow(out.list[2].address.c_str()), "http://127.0.0.1/wpad.dat");
}

TEST_F(WpadDetectorTest, AnExpiredLimitTimesOutOneRequestWhileTheOtherGetsTheAddress) {
  FakeLookup lookup(true);
  JWpadDetector detector(lookup.fn());
  Outcomes shortWait, longWait;
  detector.request(scheduler_, 30, shortWait.callback());
  detector.request(scheduler_, longLimit(), longWait.callback());
  ASSERT_TRUE(pumpUntil([&] { return shortWait.list.size() == 1; }));
  EXPECT_EQ(shortWait.list[0].kind, JWpadOutcome::eTimeout);
  EXPECT_TRUE(longWait.list.empty());
  lookup.release();
  ASSERT_TRUE(pumpUntil([&] { return longWait.list.size() == 1; }));
  EXPECT_EQ(longWait.list[0].kind, JWpadOutcome::eSuccess);
  EXPECT_EQ(shortWait.list.size(), 1u) << "a timed-out request hears nothing more";
}

TEST_F(WpadDetectorTest, ACancelledRequestHearsNothing) {
  FakeLookup lookup(true);
  JWpadDetector detector(lookup.fn());
  Outcomes cancelled, kept;
  auto request = detector.request(scheduler_, longLimit(), cancelled.callback());
  detector.request(scheduler_, longLimit(), kept.callback());
  request->cancel();
  lookup.release();
  ASSERT_TRUE(pumpUntil([&] { return kept.list.size() == 1; }));
  for (int i = 0; i < 5; ++i) scheduler_.runOnce(1);
  EXPECT_TRUE(cancelled.list.empty());
  EXPECT_EQ(scheduler_.pendingTimers(), 0u);
}

struct ScriptSink : JScriptSink {
  void processScript(const ZTString& address, uint32_t sourceBit) override {
    scripts.push_back(zttest::narrow(address.c_str()));
    bits.push_back(sourceBit);
  }
  std::vector<std::string> scripts;
  std::vector<uint32_t> bits;
};

struct WorkDone : JSniffWorkListener {
  void onWorkDone() override { ++done; }
  int done = 0;
};

class WpadSnifferTest : public WpadDetectorTest {
 protected:
  JSniffTargets targets(int32_t remaining) {
    JSniffTargets t;
    t.scripts = &sink_;
    t.scheduler = &scheduler_;
    t.work = &work_;
    t.remainingMs = [remaining] { return remaining; };
    return t;
  }
  ScriptSink sink_;
  WorkDone listener_;
  JSniffWork work_{&listener_};
};

TEST_F(WpadSnifferTest, HandsTheAddressToTheScriptSinkAsTheWpadSource) {
  FakeLookup lookup;
  auto detector = std::make_shared<JWpadDetector>(lookup.fn());
  JWpadSnifferFactory factory(detector);
  EXPECT_EQ(zttest::narrow(factory.name().c_str()), "WPAD script");
  auto sniffer = factory.make(targets(longLimit()));
  sniffer->handleSniff();
  EXPECT_EQ(work_.count(), 1u) << "the wait counts as work of the run";
  ASSERT_TRUE(pumpUntil([&] { return listener_.done == 1; }));
  EXPECT_EQ(sink_.scripts, std::vector<std::string>{"http://127.0.0.1/wpad.dat"});
  EXPECT_EQ(sink_.bits, std::vector<uint32_t>{ProxySource::eWpadScript});
  EXPECT_TRUE(log_.capture->contains(u"JScriptSnifferWpad: enter"));
  EXPECT_TRUE(log_.capture->contains(u"JScriptSnifferWpad: url=http://127.0.0.1/wpad.dat"));
}

struct SnifferEndCase {
  const char* name;
  bool gated;
  ZTResultCode result;
  int32_t remainingMs;
  const char16_t* logged;
};

void PrintTo(const SnifferEndCase& c, std::ostream* os) { *os << c.name; }

class WpadSnifferEndTest : public WpadSnifferTest, public ::testing::WithParamInterface<SnifferEndCase> {};

TEST_P(WpadSnifferEndTest, EndsItsWorkWithoutAScript) {
  const SnifferEndCase& c = GetParam();
  FakeLookup lookup(c.gated);
  lookup.result = c.result;
  {
    auto detector = std::make_shared<JWpadDetector>(lookup.fn());
    auto sniffer = JWpadSnifferFactory(detector).make(targets(c.remainingMs));
    sniffer->handleSniff();
    ASSERT_TRUE(pumpUntil([&] { return listener_.done == 1; }));
    lookup.release();
  }
  EXPECT_TRUE(sink_.scripts.empty());
  EXPECT_TRUE(log_.capture->contains(c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WpadSnifferEndTest,
    ::testing::Values(SnifferEndCase{"failed lookup", false, ZTError::eNotFound, 5000, u"JScriptSnifferWpad: failed"},
                      SnifferEndCase{"run nearly over", true, ZTError::eNoError, 30, u"JScriptSnifferWpad: timeout"}),
    tvqtest::CaseNames());

TEST_F(WpadSnifferTest, ADroppedSnifferWithdrawsItsRequest) {
  FakeLookup lookup(true);
  auto detector = std::make_shared<JWpadDetector>(lookup.fn());
  auto sniffer = JWpadSnifferFactory(detector).make(targets(longLimit()));
  sniffer->handleSniff();
  sniffer.reset();
  lookup.release();
  for (int i = 0; i < 20 && lookup.callCount() == 0; ++i) scheduler_.runOnce(5);
  detector.reset();  // waits for the detection to end
  for (int i = 0; i < 5; ++i) scheduler_.runOnce(1);
  EXPECT_TRUE(sink_.scripts.empty());
  EXPECT_EQ(scheduler_.pendingTimers(), 0u);
}

TEST_F(WpadSnifferTest, AStoppedSnifferEndsItsWorkAndHearsNothing) {
  FakeLookup lookup(true);
  auto detector = std::make_shared<JWpadDetector>(lookup.fn());
  JScriptSnifferWpad sniffer(detector, targets(longLimit()));
  sniffer.handleSniff();
  sniffer.stop();
  EXPECT_EQ(listener_.done, 1);
  lookup.release();
  detector.reset();
  for (int i = 0; i < 5; ++i) scheduler_.runOnce(1);
  EXPECT_TRUE(sink_.scripts.empty());
}

}  // namespace
