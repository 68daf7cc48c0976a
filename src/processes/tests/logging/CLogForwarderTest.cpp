// The forwarder between the runtime logger and the system's one log: filters, the bounded queue,
// the order of delivery and the install rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "processes/logging/CLogForwarder.h"
#include "processes/logging/CLoggingForward.h"
#include "processes/tests/logging/LoggingTestSupport.h"
#include "runtime/core/ZTLog.h"

namespace {

using logtest::RecordingTarget;

class ForwarderTest : public logtest::LoggingTest {
 protected:
  // Fixed values for everything but level and text, so the delivery test can compare time, name
  // and context exactly.
  void line(CLogForwarder& f, int32_t level, const char16_t* text) {
    f.log(level, u"2026-12-15 10:00:00 PST", u"tvq_plugin", u"Worker", u"tag", u"QELCrypto", text);
  }
  std::shared_ptr<RecordingTarget> target_ = std::make_shared<RecordingTarget>();
};

struct SwitchCase {
  const char16_t* parameters;
  bool debug, statistics, statisticsDb;
};

// A value that is neither on nor off leaves the default standing: debug off, both statistics
// filters on.
TEST_F(ForwarderTest, FilterSwitchesComeFromTheParametersInAnyCase) {
  const SwitchCase cases[] = {
      {u"", false, true, true},  // the plug-in manager's own defaults
      {u"Debug=ON", true, true, true},
      {u"Debug=yes", false, true, true},  // neither on nor off: kept
      {u"Debug=on&Stat=Off&StatDb=OFF", true, false, false},
      {u"Stat=maybe&StatDb=", false, true, true},
  };
  for (const auto& c : cases) {
    setProcessQueryString(c.parameters);
    // A new forwarder for each case, because the switches are taken from the parameters set just
    // before it is built.
    CLogForwarder f(target_);
    EXPECT_EQ(f.debugFilter(), c.debug) << logtest::narrow(c.parameters);
    EXPECT_EQ(f.statisticsFilter(), c.statistics) << logtest::narrow(c.parameters);
    EXPECT_EQ(f.statisticsDbFilter(), c.statisticsDb) << logtest::narrow(c.parameters);
  }
}

TEST_F(ForwarderTest, DeliversInOrderWithTheIndexButWithoutTagAndCategory) {
  // Debug is off by default and Stat=off turns statistics off as well, so two of the first five
  // lines are filtered out.
  setProcessQueryString(u"Index=2&Stat=off");
  {
    CLogForwarder f(target_);
    line(f, ZTLogLevel::eDebug, u"debug, filtered");
    line(f, ZTLogLevel::eInfo, u"first");
    line(f, ZTLogLevel::eStatistics, u"statistics, filtered");
    line(f, ZTLogLevel::ePrivate, u"private goes to the comm process's file");
    line(f, ZTLogLevel::eWarning, u"last");
    // The change applies to lines logged from here on; the debug line refused above does not come
    // back.
    f.setFilter(true, true, true);
    line(f, ZTLogLevel::eDebug, u"debug, now on");
  }  // the destructor delivers what is queued
  const auto got = target_->lines();
  // Fatal on a mismatch, because the checks below index into the same lines.
  ASSERT_EQ(target_->texts(),
            (std::vector<std::string>{"first", "private goes to the comm process's file", "last", "debug, now on"}));
  EXPECT_EQ(got[0].level, ZTLogLevel::eInfo);
  EXPECT_EQ(got[0].time, "2026-12-15 10:00:00 PST");
  EXPECT_EQ(got[0].name, "tvq_plugin") << "the service adds the index suffix";
  EXPECT_EQ(got[0].context, "Worker");
  EXPECT_EQ(got[0].index, 2);
}

TEST_F(ForwarderTest, AStalledServiceCostsNonCriticalLinesAndACriticalOneWaitsASecond) {
  CLogForwarder f(target_);
  // Closed before the first line, so nothing drains while the loop fills the queue; the exact
  // count of 201 rests on this.
  target_->close();
  for (int i = 1; i <= 250; ++i) {
    ZTString text;
    text.format(u"line %d", i);
    line(f, ZTLogLevel::eInfo, text.c_str());
  }
  const auto before = std::chrono::steady_clock::now();
  // The queue is already full here, yet the critical line must still get in, behind the 200
  // others. The target stays closed during the call, so the wait ends by its time limit and not by
  // delivery.
  line(f, ZTLogLevel::eCritical, u"critical");
  const auto waited = std::chrono::steady_clock::now() - before;
  // The bound lies a little below one second to leave room for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(990)) << "the critical line's thread waits for its delivery";
  target_->open();
  ASSERT_TRUE(target_->waitFor(201));
  const auto texts = target_->texts();
  ASSERT_EQ(texts.size(), 201u) << "200 queued, the rest dropped, the critical line kept";
  EXPECT_EQ(texts[199], "line 200");
  EXPECT_EQ(texts[200], "critical");
}

// A target that reports each delivery through the logger, as a failing proxy does.
class ChattyTarget : public RecordingTarget {
 public:
  ZTResult log(int32_t level, const ZTString& time, const ZTString& name, const ZTString& context, const ZTString& text,
               int32_t index) override {
    // This runs inside a delivery and logs through the same logger that feeds the forwarder. If
    // such a line were queued, its own delivery would log another, and the queue would never run
    // empty.
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"delivery of %s failed", text.c_str());
    return RecordingTarget::log(level, time, name, context, text, index);
  }
};

TEST_F(ForwarderTest, LinesTheDeliveryLogsAreNotQueuedAgain) {
  auto chatty = std::make_shared<ChattyTarget>();
  ASSERT_EQ(CLoggingForward::install(chatty).getCode(), ZTError::eNoError);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"one line");
  ASSERT_TRUE(chatty->waitForText("one line"));
  // Gives a wrongly queued line time to arrive before the forwarder is taken out.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(CLoggingForward::uninstall().getCode(), ZTError::eNoError);
  for (const auto& text : chatty->texts())
    EXPECT_EQ(text.rfind("delivery of", 0), std::string::npos) << "a failing service would feed its own queue";
}

TEST_F(ForwarderTest, InstallRefusesASecondForwarderAndUninstallNeedsOne) {
  EXPECT_EQ(CLoggingForward::uninstall().getCode(), ZTError::eNotInitialized);
  // A null target is refused without installing anything, so the install that follows still
  // succeeds.
  EXPECT_EQ(CLoggingForward::install(nullptr).getCode(), ZTError::eBadParameter);
  ASSERT_EQ(CLoggingForward::install(target_).getCode(), ZTError::eNoError);
  auto first = CLoggingForward::installed();
  auto other = std::make_shared<RecordingTarget>();
  EXPECT_EQ(CLoggingForward::install(other).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(CLoggingForward::installed(), first) << "the first forwarder stays";

  CLoggingForward::setLogFilter(true, false, false);
  EXPECT_TRUE(first->debugFilter());
  EXPECT_FALSE(first->statisticsFilter());
  // A debug line has two gates to pass, the logger's own switch and the forwarder's filter set
  // above. The switch is turned off again right after the one line.
  ztEnableDebugLines(true);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"through the logger");
  ztEnableDebugLines(false);
  EXPECT_TRUE(target_->waitForText("through the logger"));
  EXPECT_EQ(other->lines().size(), 0u);

  // Uninstall waits for every holder of the forwarder; this one lets go a little later.
  std::thread holder([held = first]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  // The test's own reference must go before uninstall, which would otherwise wait for it as for
  // any other holder.
  first.reset();
  EXPECT_EQ(CLoggingForward::uninstall().getCode(), ZTError::eNoError);
  holder.join();
  EXPECT_FALSE(CLoggingForward::installed());
  EXPECT_EQ(CLoggingForward::setLogFilter(true, true, true).getCode(), ZTError::eNoError) << "nothing to set";
}

// A holder that never lets go (as a caller keeping installed() would) must not hang the stop: the
// forwarder then goes with that holder's reference.
TEST_F(ForwarderTest, UninstallEndsWhileAHolderKeepsTheForwarderWhichGoesWithIt) {
  auto held = std::make_shared<std::shared_ptr<CLogForwarder>>();
  // Watches the target to learn when the forwarder dies. That works because the target is moved
  // into install, leaving no strong reference in the test; target_ is null from then on.
  std::weak_ptr<RecordingTarget> service = target_;
  ASSERT_EQ(CLoggingForward::install(std::move(target_)).getCode(), ZTError::eNoError);
  *held = CLoggingForward::installed();
  // Shared with the detached thread, so the counter outlives the test body if uninstall returns
  // late. Zero stands for "not finished yet", which relies on eNoError being nonzero.
  auto done = std::make_shared<std::atomic<int32_t>>(0);
  // Detached and not joined, since joining would hang the test together with an uninstall that
  // never ends.
  std::thread([done] { done->store(CLoggingForward::uninstall().getCode()); }).detach();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done->load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int32_t answer = done->load();
  if (answer == 0) held->reset();  // lets a hung uninstall end before the test goes on
  ASSERT_EQ(answer, ZTError::eNoError) << "uninstall still waits for the held forwarder";
  EXPECT_FALSE(CLoggingForward::installed());
  // Uninstall has returned and nothing is installed, yet the forwarder and its target live on
  // through the one reference in held.
  EXPECT_FALSE(service.expired()) << "the held forwarder is not destroyed under its holder";
  held->reset();
  EXPECT_TRUE(service.expired()) << "the last holder's release destroys the forwarder";
}

}  // namespace
