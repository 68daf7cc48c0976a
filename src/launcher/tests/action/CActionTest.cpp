// Launcher actions: reading the command line's arguments, the setters' argument updates, and the
// command line written back, which a new CAction reads as it was also when values hold quotes.
#include "launcher/action/CAction.h"

#include <gtest/gtest.h>

#include "launcher/tests/LauncherTestSupport.h"

#include "runtime/tests/TestSupport.h"

namespace {

using launchertest::same;


TEST(CActionTest, ParsesTheArguments) {
  struct Case {
    const char16_t* line;
    int32_t kind, trigger, download;
    int64_t meetingId;
    bool given, upgrade;
  } cases[] = {
      {u"\"/Action join\"", 2, 2, 0, -1, false, false},
      {u"\"/Action JOIN\" \"/Trigger web\"", 2, 1, 0, -1, false, false},
      {u"\"/Action Join\" \"/MeetingID 123-456-789\"", 2, 2, 0, 123456789, true, false},
      {u"\"/MeetingId 42\" \"/Download manual\"", 0, 2, 2, 42, true, false},
      {u"/MeetingID", 0, 2, 0, -1, true, false},
      {u"\"/MeetingID abc\"", 0, 2, 0, -1, true, false},
      {u"\"/Action Upgrade\"", 0, 2, 0, -1, false, true},
      {u"\"/Upgrade TRUE\" \"/Action SetupUnattendedTerse\"", 10, 2, 0, -1, false, true},
      {u"\"/Action AuthenticateHost\" \"/Trigger RunAtLogon\"", 0, 5, 0, -1, false, false},
      {u"\"/Action InternalCreateAndJoin\" \"/Trigger Bogus\"", 25, 2, 0, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zttest::narrow(c.line));
    CAction action{ZTString(c.line)};
    EXPECT_FALSE(action.parseResult().isError());
    EXPECT_EQ(action.getAction(), c.kind);
    EXPECT_EQ(action.getTrigger(), c.trigger);
    EXPECT_EQ(action.getDownload(), c.download);
    EXPECT_EQ(action.getMeetingID(), c.meetingId);
    EXPECT_EQ(action.meetingIdGiven(), c.given);
    EXPECT_EQ(action.isUpgrade(), c.upgrade);
  }
  CAction keys{ZTString(u"\"/MachineKey 4294967301\" \"/UnattendedSetupToken 77\"")};
  EXPECT_EQ(keys.getMachineKey(), 4294967301LL);
  EXPECT_EQ(keys.getUnattendedSetupToken(), 77);
  EXPECT_NE(std::u16string(keys.parseResult().getMessage()).find(u"Got argument MachineKey=4294967301"),
            std::u16string::npos);
}

TEST(CActionTest, SettersKeepTheArgumentsInStep) {
  zttest::LogCaptureScope logs;
  CAction action;
  ZTString value;
  action.setAction(CAction::eJoin);
  EXPECT_FALSE(action.getArgument(u"Action", value).isError());
  EXPECT_TRUE(same(value, u"Join"));
  action.setAction(12);
  EXPECT_TRUE(logs.capture->contains(u"unknown action (12)"));
  EXPECT_FALSE(action.getArgument(u"Action", value).isError());
  EXPECT_TRUE(same(value, u"Join"));
  action.setAction(CAction::eRemoveUnattended);
  action.getArgument(u"Action", value);
  EXPECT_TRUE(same(value, u"RemoveUnattended"));
  action.setAction(22);
  EXPECT_EQ(action.getArgument(u"Action", value).getCode(), ZTError::eNotFound);

  action.setTrigger(4);
  EXPECT_EQ(action.getArgument(u"Trigger", value).getCode(), ZTError::eNotFound);
  action.setTrigger(CAction::eShortcut);
  action.getArgument(u"Trigger", value);
  EXPECT_TRUE(same(value, u"Shortcut"));
  action.setTrigger(9);
  EXPECT_TRUE(logs.capture->contains(u"unknown trigger (9)"));
  action.setDownload(7);
  EXPECT_TRUE(logs.capture->contains(u"unknown download method (7)"));
  action.setMeetingID(-5);
  action.getArgument(u"MeetingID", value);
  EXPECT_TRUE(same(value, u"-5"));
}

TEST(CActionTest, ToCommandLineWritesQuotedArgumentsInKeyOrder) {
  struct Case {
    const char16_t* key;
    const char16_t* value;
    const char16_t* written;
  } cases[] = {
      {u"Action", u"Join", u" \"/Action Join\""},
      {u"Empty", u"", u""},
      {u"Name", u"Bob \"the\" Builder", u" \"/Name Bob \\\"the\\\" Builder\""},
      {u"Path", u"C:\\dir\\", u" \"/Path C:\\dir\\\\\""},
  };
  for (const Case& c : cases) {
    CAction action;
    action.setArgument(c.key, c.value);
    EXPECT_TRUE(same(action.toCommandLine(), c.written)) << zttest::narrow(action.toCommandLine().c_str());
  }

  CAction all;
  for (const Case& c : cases) all.setArgument(c.key, c.value);
  all.setArgument(u"Trigger", u"RunAtLogon");
  EXPECT_EQ(all.toCommandLine().find(u"/Action"), 2);
  CAction back(all.toCommandLine());
  for (const Case& c : cases) {
    ZTString value;
    if (*c.value == 0) {
      EXPECT_EQ(back.getArgument(c.key, value).getCode(), ZTError::eNotFound);
      continue;
    }
    EXPECT_FALSE(back.getArgument(c.key, value).isError()) << zttest::narrow(c.key);
    EXPECT_TRUE(same(value, c.value)) << zttest::narrow(value.c_str());
  }
  EXPECT_EQ(back.getAction(), CAction::eJoin);
  EXPECT_EQ(back.getTrigger(), CAction::eRunAtLogon);
}

TEST(CActionTest, CountsLiveActions) {
  const int32_t before = CAction::liveCount();
  {
    CAction a;
    CAction b(a);
    EXPECT_EQ(CAction::liveCount(), before + 2);
  }
  EXPECT_EQ(CAction::liveCount(), before);
}

}  // namespace
