/*
 * Exercises the logging core from the calls that log a line to the sinks and forwarders that
 * receive it. A fixture rebuilds the core and fixes the clock before each test, so whole lines can
 * be compared as text. Sinks get formatted lines, forwarders get the separate fields, and a
 * backlog replays early records to whichever is installed later. Repeats are folded per thread, so
 * many tests vary their texts on purpose or log a different line to end a run. The last test
 * drives the repeat filter alone, without the core.
 */
#include "runtime/core/ZTLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTLogRepeatFilter.h"
#include "runtime/tests/TestSupport.h"

namespace {

uint64_t utc(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  pal::SystemTime st{};
  st.year = y;
  st.month = mo;
  st.day = d;
  st.hour = h;
  st.minute = mi;
  st.second = s;
  uint64_t ft = 0;
  // EXPECT is used because the ASSERT macros return without a value, which a function returning a
  // number does not allow.
  EXPECT_TRUE(pal::systemTimeToFileTime(st, ft));
  return ft;
}

struct Forwarded {
  int32_t level;
  std::u16string time, executable, context, tag, category, text;
};

class RecordingForwarder : public ZTLogForwarder {
 public:
  int32_t forward(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                  const char16_t* tag, const char16_t* category, const char16_t* text) override {
    // Builds strings from the pointers, so the records stay valid after the call. None of the
    // pointers may be null, as a string cannot be built from one.
    records.push_back({level, time, executable, context, tag, category, text});
    return 0;
  }
  std::vector<Forwarded> records;
};

// Each test gets a fresh logger core, a fixed clock and the default switches.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ztDestroyLogCore();
    // 17:15:42 UTC less eight hours is the 09:15:42 PST seen in the expected lines.
    clock_ = std::make_shared<pal::ManualClock>(utc(2011, 6, 1, 17, 15, 42));
    pal::setClock(clock_);
    ztEnableDebugLines(false);
    ztShowLogContext(true);
  }
  void TearDown() override {
    ztDestroyLogCore();
    pal::setClock(nullptr);
    ztEnableDebugLines(false);
    ztShowLogContext(true);
  }
  std::shared_ptr<zttest::LogCapture> sink() {
    auto s = std::make_shared<zttest::LogCapture>();
    // The 0 asks for no replay, so the capture starts empty even if records were logged earlier.
    EXPECT_EQ(ztInstallLogLineSink(s, 0), ZTError::eNoError);
    return s;
  }

  std::shared_ptr<pal::ManualClock> clock_;
};

TEST_F(LogTest, LineHasTheFixedLayout) {
  auto lines = sink();
  ztSetLogExecutableName(u"tvq_service");
  ztSetThreadLogContext(u"Loader", false);
  // With a tag and no function name the tag appears in braces; the next call has a function name
  // and no tag, and shows the name followed by a dash.
  ztLog(ZTLogLevel::eWarning, nullptr, u"QELCrypto", u"no %s", u"proxy");
  ztLog(ZTLogLevel::eError, u"connect", nullptr, u"%d%%", 50);
  // The context belongs to the thread, and later tests run on this same thread, so it must not be
  // left set.
  ztClearThreadLogContext();
  const auto got = lines->lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], u"2011-06-01 09:15:42 PST W: [tvq_service] <Loader> {QELCrypto} no proxy");
  EXPECT_EQ(got[1], u"2011-06-01 09:15:42 PST E: [tvq_service] <Loader> connect - 50%");
}

// The offset stays at eight hours even in July, where 12:00 UTC gives 04:00. The other cases carry
// the shift over a year end and a leap day: 07:00 on 29 February becomes 23:00 on the 28th.
TEST_F(LogTest, StampIsUtcMinusEightAllYear) {
  struct Case {
    uint64_t fileTime;
    const char16_t* want;
  } cases[] = {
      {utc(2011, 3, 13, 10, 30, 0), u"2011-03-13 02:30:00 PST"},  // the US switched to summer time that day
      {utc(2011, 7, 4, 12, 0, 0), u"2011-07-04 04:00:00 PST"},
      {utc(2012, 1, 1, 3, 59, 59), u"2011-12-31 19:59:59 PST"},
      {utc(2024, 2, 29, 7, 0, 0), u"2024-02-28 23:00:00 PST"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(ztLogTimestamp(c.fileTime).c_str()), c.want);
}

TEST_F(LogTest, RepeatedLinesFoldPerThread) {
  auto lines = sink();
  ztShowLogContext(false);
  ztSetLogExecutableName(u"x");
  // The first line is written at once and the two repeats are held until a different line ends the
  // run, which is why the summary says 2.
  for (int i = 0; i < 3; ++i) ztLogText(ZTLogLevel::eInfo, u"same");
  ztLogText(ZTLogLevel::eInfo, u"other");
  ztLogText(ZTLogLevel::eInfo, u"twice");
  // A single repeat is written out as itself instead of a summary, so "twice" appears two times.
  ztLogText(ZTLogLevel::eInfo, u"twice");
  ztLogText(ZTLogLevel::eInfo, u"next");
  // The same text at another level counts as a new line and is not folded.
  ztLogText(ZTLogLevel::eWarning, u"next");
  const std::u16string p = u"2011-06-01 09:15:42 PST ";
  const std::vector<std::u16string> want = {
      p + u"i: [x] same",
      p + u"i: [x] The last log message in this thread was repeated 2 time(s)\n\t\"same\"",
      p + u"i: [x] other",
      p + u"i: [x] twice",
      p + u"i: [x] twice",
      p + u"i: [x] next",
      p + u"W: [x] next",
  };
  EXPECT_EQ(lines->lines(), want);
}

// What the thread logged before a capture (an earlier test's last line) stays out of it.
TEST_F(LogTest, ACaptureBeginsWithNothingHeldFromBefore) {
  ztSetLogExecutableName(u"x");
  ztLogText(ZTLogLevel::eInfo, u"same");
  // This repeat is held back when the capture is installed. If it survived, the capture would
  // begin with it or count the next "same" as part of the old run.
  ztLogText(ZTLogLevel::eInfo, u"same");
  const auto capture = zttest::LogCapture::install();
  ztLogText(ZTLogLevel::eInfo, u"same");
  ztLogText(ZTLogLevel::eInfo, u"other");
  const auto got = capture->lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].ends_with(u" same")) << zttest::narrow(got[0]);
  EXPECT_TRUE(got[1].ends_with(u" other")) << zttest::narrow(got[1]);
  ztUninstallLogLineSink();
}

TEST_F(LogTest, ClearingTheContextWritesThePendingSummary) {
  auto lines = sink();
  ztSetThreadLogContext(u"Worker", true);
  for (int i = 0; i < 4; ++i) ztLogText(ZTLogLevel::eInfo, u"tick");
  // No different line follows the run, so clearing the context has to flush it: one tick was
  // written and three were held. The true passed above adds the thread number to the context name.
  ztClearThreadLogContext();
  const auto got = lines->lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find(u"<Worker_" + std::u16string(ZTString(ztLogThreadNumber(), 10).c_str()) + u"> tick"),
            std::u16string::npos);
  EXPECT_NE(got[1].find(u"repeated 3 time(s)\n\t\"tick\""), std::u16string::npos);
}

TEST_F(LogTest, PrivateAndDebugLevels) {
  auto lines = sink();
  auto fw = std::make_shared<RecordingForwarder>();
  ASSERT_EQ(ztInstallLogForwarder(fw, 0), ZTError::eNoError);
  ztLogText(ZTLogLevel::ePrivate, u"card number");
  ztLogText(ZTLogLevel::eDebug, u"quiet");
  // 9 is no known level. It makes no line, yet the forwarder gets it, since forwarding does not
  // depend on the level check that lines go through.
  ztLogText(9, u"odd level");
  EXPECT_TRUE(lines->lines().empty()) << "private, debug-while-off and unknown levels make no line";
  ASSERT_EQ(fw->records.size(), 3u) << "every record still reaches the forwarder";
  EXPECT_EQ(fw->records[0].level, 4);
  EXPECT_EQ(fw->records[0].text, u"card number");
  ztEnableDebugLines(true);
  ztLogText(ZTLogLevel::eDebug, u"loud");
  ASSERT_EQ(lines->lines().size(), 1u);
  EXPECT_NE(lines->lines()[0].find(u" d: "), std::u16string::npos);
  ztLogText(ZTLogLevel::eUnclassified, u"plain");
  EXPECT_NE(lines->lines().back().find(u"PST ["), std::u16string::npos) << "level -1 has no level text";
  ztUninstallLogForwarder();
}

TEST_F(LogTest, ContextShowsTheThreadNumberOrNothing) {
  auto lines = sink();
  ztSetLogExecutableName(u"app");
  // A new thread starts without a context. Joining it before the next call fixes the order of the
  // two lines.
  std::thread([] { ztLogText(ZTLogLevel::eInfo, u"from a worker"); }).join();
  ztShowLogContext(false);
  ztLogText(ZTLogLevel::eInfo, u"hidden context");
  const auto got = lines->lines();
  ASSERT_EQ(got.size(), 2u);
  const size_t open = got[0].find(u"<");
  // If no bracket were found, adding one to npos would wrap to 0 and the number would be cut from
  // the wrong place.
  ASSERT_NE(open, std::u16string::npos);
  const std::u16string number = got[0].substr(open + 1, got[0].find(u">") - open - 1);
  ASSERT_FALSE(number.empty());
  for (char16_t c : number) EXPECT_TRUE(c >= u'0' && c <= u'9') << "a thread without a context shows its number";
  EXPECT_EQ(got[1].find(u"<"), std::u16string::npos);
}

TEST_F(LogTest, LongMessagesAreCut) {
  auto lines = sink();
  ztShowLogContext(false);
  // With an empty name and the context hidden, only the stamp and level stand before the text, so
  // subtracting that prefix leaves the message length: 65,533 of the 70,000 characters.
  ztSetLogExecutableName(u"");
  const std::u16string huge(70000, u'm');
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", huge.c_str());
  ASSERT_EQ(lines->lines().size(), 1u);
  const std::u16string line = lines->lines()[0];
  EXPECT_EQ(line.size() - std::u16string(u"2011-06-01 09:15:42 PST i: ").size(), 65533u);
}

TEST_F(LogTest, BacklogHoldsTheFirstHundredAndReplays) {
  // Numbered texts keep the repeat filter from folding them. With nothing installed they go to the
  // backlog, which keeps 0 to 99 and drops the later 50.
  for (int i = 0; i < 150; ++i) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"early %d", i);
  auto keep = std::make_shared<RecordingForwarder>();
  // Mode 1 replays and keeps the records, mode 2 replays and then clears them, and mode 0 replays
  // nothing.
  ASSERT_EQ(ztInstallLogForwarder(keep, 1), ZTError::eNoError);
  ASSERT_EQ(keep->records.size(), 100u);
  EXPECT_EQ(keep->records.front().text, u"early 0");
  EXPECT_EQ(keep->records.back().text, u"early 99");
  EXPECT_EQ(keep->records.front().time, u"2011-06-01 09:15:42 PST") << "a replayed record keeps its stamp";
  // Only one forwarder can be installed at a time, so each must be uninstalled before the next. A
  // null one is a bad parameter even while the place is taken.
  EXPECT_EQ(ztInstallLogForwarder(std::make_shared<RecordingForwarder>(), 2), ZTError::eExists);
  EXPECT_EQ(ztInstallLogForwarder(nullptr, 2), ZTError::eBadParameter);
  ztUninstallLogForwarder();

  auto take = std::make_shared<RecordingForwarder>();
  ASSERT_EQ(ztInstallLogForwarder(take, 2), ZTError::eNoError);
  EXPECT_EQ(take->records.size(), 100u) << "replay 1 kept the records";
  ztUninstallLogForwarder();
  auto late = std::make_shared<RecordingForwarder>();
  ASSERT_EQ(ztInstallLogForwarder(late, 2), ZTError::eNoError);
  EXPECT_TRUE(late->records.empty()) << "replay 2 cleared them";
  ztUninstallLogForwarder();

  ztLogText(ZTLogLevel::eWarning, u"after the clear");
  auto lines = std::make_shared<zttest::LogCapture>();
  ASSERT_EQ(ztInstallLogLineSink(lines, 2), ZTError::eNoError);
  ASSERT_EQ(lines->lines().size(), 1u) << "records keep being added after a clearing replay";
  EXPECT_NE(lines->lines()[0].find(u"W: "), std::u16string::npos);
}

TEST_F(LogTest, TheBacklogAcceptsRecordsWhileEnabledAndNotFull) {
  ZTLogBacklog backlog;
  EXPECT_TRUE(backlog.accepting());
  // The backlog does no folding of its own: identical lines each take a place, so exactly
  // kCapacity of them fill it.
  for (size_t i = 0; i < ZTLogBacklog::kCapacity; ++i) backlog.add(1, u"", u"", u"", u"", u"", u"line");
  EXPECT_FALSE(backlog.accepting()) << "full";
  backlog.clear();
  EXPECT_TRUE(backlog.accepting());
  // The backlog was just emptied, so a refusal now can only come from the switch.
  backlog.setEnabled(false);
  EXPECT_FALSE(backlog.accepting()) << "disabled";
}

TEST_F(LogTest, AFoldedRunKeepsTheOriginOfItsOwnLines) {
  auto lines = sink();
  ztShowLogContext(false);
  ztSetLogExecutableName(u"x");
  ztLogText(ZTLogLevel::eInfo, u"one");
  ztSetLogExecutableName(u"y");
  for (int i = 0; i < 3; ++i) ztLogText(ZTLogLevel::eInfo, u"two");
  // The run of "two" is still pending when the name changes, and its summary is written only when
  // "three" arrives. It must therefore use the stored name y and not the current z.
  ztSetLogExecutableName(u"z");
  ztLogText(ZTLogLevel::eInfo, u"three");
  // Each line, the summary included, names the executable it was logged under.
  const std::u16string ends[] = {u"[x] one", u"[y] two",
                                 u"[y] The last log message in this thread was repeated 2 time(s)\n\t\"two\"",
                                 u"[z] three"};
  const auto got = lines->lines();
  ASSERT_EQ(got.size(), std::size(ends));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].ends_with(ends[i])) << i;
}

TEST_F(LogTest, RpcBracketSetsAndRestoresContextAndSuppression) {
  auto lines = sink();
  ASSERT_FALSE(ztHasThreadLogContext());
  // Both start as true so that the false values checked below prove the call wrote them.
  bool saved = true, had = true;
  ztEnterRpcCall(u"RPCThread:IPlugin::start", saved, had);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(had);
  EXPECT_TRUE(ztIsFirstChanceSuppressed());
  ZTString ctx;
  EXPECT_TRUE(ztGetThreadLogContext(ctx));
  EXPECT_EQ(ctx.find(u"RPCThread:IPlugin::start_"), 0);
  // The saved values decide what is undone: with had false the context set on entry is removed,
  // and with had true, as in the second half, the thread's own context stays.
  ztLeaveRpcCall(saved, had);
  EXPECT_FALSE(ztHasThreadLogContext());
  EXPECT_FALSE(ztIsFirstChanceSuppressed());

  ztSetThreadLogContext(u"Main", false);
  ztEnterRpcCall(u"RPCThread:x", saved, had);
  EXPECT_TRUE(had);
  ztGetThreadLogContext(ctx);
  EXPECT_TRUE(ctx == u"Main") << "a thread with a context keeps it";
  ztLeaveRpcCall(saved, had);
  EXPECT_TRUE(ztHasThreadLogContext());
  ztClearThreadLogContext();
}

TEST_F(LogTest, HeaderLineAndFunctionTrace) {
  auto lines = sink();
  // This capture is handed straight to the header call and never installed, so the header line
  // does not mix with those in the installed sink.
  zttest::LogCapture header;
  ztWriteLogFileHeader(header);
  ASSERT_EQ(header.lines().size(), 1u);
  EXPECT_EQ(header.lines()[0], u"Log file started at 2011-06-01 09:15:42 PST");
  // Function traces are written at debug level and would make no line with the switch off. The
  // entry line comes when the trace object is built and the exit line when its scope ends.
  ztEnableDebugLines(true);
  ztShowLogContext(false);
  ztSetLogExecutableName(u"");
  { CFunctionTrace trace(u"load(%d)", 7); }
  const auto got = lines->lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], u"2011-06-01 09:15:42 PST d: >>> load(7)");
  EXPECT_EQ(got[1], u"2011-06-01 09:15:42 PST d: <<< load(7)");
  ZTLogRecord r(true);
  EXPECT_EQ(std::u16string(r.time.c_str()), u"2011-06-01 09:15:42 PST");
  std::shared_ptr<ZTLogLineFormatter> f;
  ASSERT_EQ(ztGetLogLineFormatter(f), ZTError::eNoError);
  ZTString line;
  // Level 4 is the private level, which the formatter itself refuses with eIncomplete.
  EXPECT_EQ(f->formatRecord(ZTLogRecord(4, u"t", u"e", u"c", nullptr, nullptr, u"x"), line), ZTError::eIncomplete);
}

TEST_F(LogTest, ManyThreadsLogWithoutLosingLines) {
  auto lines = sink();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each text is unique by thread and number, so nothing is folded and a missing line can only
      // be a lost one: 8 threads times 200 lines make 1,600.
      for (int i = 0; i < 200; ++i) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(lines->lines().size(), 1600u);
}

}  // namespace

namespace {

// The filter on its own, with an emit step that only records the texts.
TEST(ZTLogRepeatFilterAlone, FoldsARunAndSummarisesItBeforeTheNextLine) {
  std::vector<std::u16string> out;
  // The callback writes into out by reference, so out is declared first and outlives the filter.
  ZTLogRepeatFilter filter([&out](int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t* text) { out.emplace_back(text); });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(filter.log(1, u"exe", u"ctx", u"", u"", u"same"), ZTError::eNoError);
  // The level change ends the first run, so the summary of its 3 held repeats is emitted before
  // this line.
  EXPECT_EQ(filter.log(2, u"exe", u"ctx", u"", u"", u"same"), ZTError::eNoError) << "another level is another line";
  EXPECT_EQ(filter.log(2, u"exe", u"ctx", u"", u"", u"same"), ZTError::eNoError);
  // One repeat is still held here, and the flush emits it as a plain line, which gives the last
  // "same" in the expected list.
  EXPECT_EQ(filter.flushThread(), ZTError::eNoError);
  const std::vector<std::u16string> expected = {
      u"same", u"The last log message in this thread was repeated 3 time(s)\n\t\"same\"", u"same", u"same"};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(filter.emitSummary(nullptr), ZTError::eBadParameter);
}

}  // namespace
