#include <gtest/gtest.h>

#include <string>

#include "comm/logging/CommLog.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using namespace comm::logging;

class CommLogTest : public commtest::LoggingTest {
 protected:
  commtest::LoggedText last() {
    const auto texts = log->texts();
    return texts.empty() ? commtest::LoggedText{-1, u""} : texts.back();
  }
};

TEST_F(CommLogTest, TheSixFormsComposePrefixTextAndSuffix) {
  const SimpleTag tag(u"Tag::");
  const ZTResult withMessage(ZTError::eIOError, u"socket went away");
  logLevel(1, u"plain %d", 1);
  EXPECT_EQ(last().text, u"plain 1");
  logLevel(2, tag, u"tagged %s", u"text");
  EXPECT_EQ(last().text, u"Tag:: tagged text");
  EXPECT_EQ(last().level, 2);
  logResult(2008, 3, u"code %I64d", int64_t{-5});
  EXPECT_EQ(last().text, u"code -5 [(2008) \"ZTError::eNotFound\"]");
  logResult(2000, 3, tag, u"success still named");
  EXPECT_EQ(last().text, u"Tag:: success still named [(2000) \"ZTError::eNoError\"]");
  logResult(withMessage, 3, u"result");
  EXPECT_EQ(last().text, u"result [(2010) \"ZTError::eIOError\": socket went away]");
  logResult(ZTResult(ZTError::eBusy), 3, tag, u"empty message");
  EXPECT_EQ(last().text, u"Tag:: empty message [(2012) \"ZTError::eBusy\": ]");
}

TEST_F(CommLogTest, CodeZeroAddsNoSuffixAndAnEmptyTagStillAddsTheBlank) {
  logResult(0, 3, SimpleTag(), u"no suffix");
  EXPECT_EQ(last().text, u" no suffix");
  logResult(ZTResult(0), 3, u"none either");
  EXPECT_EQ(last().text, u"none either");
}

TEST_F(CommLogTest, TheDispatcherExampleLine) {
  logResult(2008, 3, SimpleTag(u"QueueDispatcher[3]::"), u"push: failed to push %d messages to queue %d", 5, 4100);
  EXPECT_EQ(last().text,
            u"QueueDispatcher[3]:: push: failed to push 5 messages to queue 4100 [(2008) \"ZTError::eNotFound\"]");
}

TEST_F(CommLogTest, LongLinesAreCutAt32767WithTheirSuffix) {
  const std::u16string longText(40000, u'a');
  logResult(2008, 3, SimpleTag(u"T::"), u"%s", longText.c_str());
  const std::u16string text = last().text;
  EXPECT_EQ(text.size(), kCommLogLineUnits - 1);
  EXPECT_EQ(text.substr(0, 4), u"T:: ");
  EXPECT_EQ(text.find(u"[("), std::u16string::npos) << "the suffix should have been cut";
  // A text that leaves a little room keeps the start of the suffix.
  const std::u16string nearlyFull(kCommLogLineUnits - 10, u'b');
  logResult(2008, 3, u"%s", nearlyFull.c_str());
  EXPECT_EQ(last().text.size(), kCommLogLineUnits - 1);
  EXPECT_EQ(last().text.substr(kCommLogLineUnits - 10), u" [(2008) ");
}

TEST_F(CommLogTest, LinesAroundTheStackBufferAreWrittenWhole) {
  // The text, the tag and the suffix each end on both sides of the 511 characters a line is
  // first composed in.
  const std::u16string suffix = u" [(2008) \"ZTError::eNotFound\"]";
  for (size_t n = 470; n <= 520; ++n) {
    const std::u16string text(n, u'c');
    logResult(2008, 3, SimpleTag(u"T::"), u"%s", text.c_str());
    EXPECT_EQ(last().text, u"T:: " + text + suffix) << n;
    logLevel(2, u"%s%d", text.c_str(), 7);
    EXPECT_EQ(last().text, text + u"7") << n;
  }
}

TEST_F(CommLogTest, ANullFormatLogsTheFixedTextAtLevel3) {
  struct Case {
    std::function<void()> call;
    const char16_t* text;
  };
  const SimpleTag tag(u"X::");
  const Case cases[] = {
      {[] { logLevel(1, nullptr, 7); }, u"INTERNAL ERROR logLevel[3]() format==NULL"},
      {[&] { logLevel(1, tag, nullptr, 7); }, u"INTERNAL ERROR logLevel[4]() format==NULL"},
      {[] { logResult(2008, 1, nullptr, 7); }, u"INTERNAL ERROR logResult[4]() format==NULL"},
      {[&] { logResult(2008, 1, tag, nullptr, 7); }, u"INTERNAL ERROR logResult[5]() format==NULL"},
      {[] { logResult(ZTResult(2008), 1, nullptr, 7); }, u"INTERNAL ERROR logResult[4]() format==NULL"},
      {[&] { logResult(ZTResult(2008), 1, tag, nullptr, 7); }, u"INTERNAL ERROR logResult[5]() format==NULL"},
  };
  for (const Case& c : cases) {
    log = commtest::LogRecorder::install();
    c.call();
    EXPECT_EQ(last().text, c.text);
    EXPECT_EQ(last().level, 3);
  }
}

TEST_F(CommLogTest, AnAssignedSessionTagPrefixesTheOwnTagsLinesFromThenOn) {
  deprecated::MCLogTag own(u"mcapi::SessionAgent::");
  SessionTag session(123456, u"mcapi::SessionAgent::");
  own.assign(session);
  session.assign(SimpleTag(u"changed::"));
  logLevel(3, own, u"_initIo: failed to initialize io factory");
  EXPECT_EQ(last().text, u"Session 123456 mcapi::SessionAgent:: _initIo: failed to initialize io factory");
  EXPECT_EQ(std::u16string(session.prefix()), u"changed::");
}

TEST(LogTags, LayerAndSessionTags) {
  EXPECT_EQ(std::u16string(makeLayerTag(42, u"keepalive", 3)->prefix()), u"Session 42 keepalive[3]::");
  EXPECT_EQ(std::u16string(makeLayerTag(0, u"keepalive", 3)->prefix()), u"keepalive::");
  const std::u16string longName(400, u'n');
  EXPECT_EQ(std::u16string(makeLayerTag(0, longName.c_str(), 0)->prefix()).size(), 255u);
  EXPECT_EQ(std::u16string(SessionTag(-7, u"rpc").prefix()), u"Session -7 rpc");
  EXPECT_EQ(std::u16string(SessionTag(9).prefix()), u"Session 9 ");
  EXPECT_EQ(std::u16string(tags::timedTaskSchedule().prefix()), u"TimedTaskSchedule::");
  EXPECT_EQ(std::u16string(SimpleTag(static_cast<const char16_t*>(nullptr)).prefix()), u"");
}

}  // namespace
