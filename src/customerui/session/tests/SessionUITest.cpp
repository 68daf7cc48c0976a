#include <gtest/gtest.h>

#include "customerui/session/CSessionUI.h"
#include "customerui/session/tests/SessionFakes.h"
#include "sessioncontrol/records/SessionRecords.h"

using customerui::test::InstalledSwitcher;
using customerui::test::listenTo;
using customerui::test::RecordingSink;

namespace {

ZTContainer sessionInfo(int64_t amid, bool unattended, const ZTContainer& local) {
  ZTContainer info;
  UIParticipantInfo::setAmid(info, amid);
  UIParticipantInfo::setSessionId(info, 77);
  UIParticipantInfo::setUnattended(info, unattended);
  UIParticipantInfo::setLocalParticipant(info, local);
  return info;
}

ZTContainer customer(const char16_t* name) {
  ZTContainer local;
  local.setString(u"Name", name);
  UIParticipantInfo::setParticipantId(local, 5);
  return local;
}

ZTContainer localExpert(const char16_t* first, const char16_t* last) {
  ZTContainer local;
  UIParticipantInfo::setIsExpert(local, true);
  UIParticipantInfo::setFirstName(local, first);
  UIParticipantInfo::setLastName(local, last);
  local.setString(u"Email", u"e@x.test");
  return local;
}

std::u16string text(const ZTString& s) { return s.c_str(); }

}  // namespace

TEST(SessionCodeTest, GroupsTheDigitsWithDashes) {
  const std::pair<uint64_t, std::u16string> cases[] = {
      {0, u"0"},        {123, u"123"},           {1234, u"123-4"},          {12345, u"123-45"},
      {123456, u"123-456"}, {1234567, u"123-456-7"}, {123456789, u"123-456-789"}, {1234567890, u"123-456-7890"},
  };
  for (const auto& [amid, code] : cases) EXPECT_EQ(text(CSessionUI::formatSessionCode(amid)), code) << amid;
}

TEST(SessionUITest, SessionInfoSetsStateCodeAndCustomerName) {
  CSessionUI model(nullptr);
  auto heard = listenTo(model);
  ASSERT_FALSE(model.setSessionInfo(sessionInfo(1234567, false, customer(u"  Ann Lee "))).isError());
  EXPECT_EQ(model.getState(), 15);
  EXPECT_EQ(text(model.getSessionCode()), u"123-456-7");
  EXPECT_EQ(model.getAmid(), 1234567);
  EXPECT_EQ(text(model.getCustomerName()), u"Ann Lee");
  EXPECT_FALSE(model.getNameFlag());
  EXPECT_FALSE(model.isConnected());
  EXPECT_EQ(heard->count, 1);
  int32_t id = 0;
  ASSERT_FALSE(model.getLocalParticipantId(id).isError());
  EXPECT_EQ(id, 5);
  ZTString email = u"kept";
  EXPECT_EQ(model.getLocalExpertEmail(email).getCode(), ZTError::eNotFound);
  EXPECT_EQ(text(email), u"kept");

  model.setSessionInfo(sessionInfo(12345, true, customer(u"")));
  EXPECT_EQ(model.getState(), 0);
  EXPECT_TRUE(model.isUnattended());
  EXPECT_EQ(text(model.getSessionCode()), u"123-45");
}

TEST(SessionUITest, AnEmptyCustomerNameLeavesTheNameFlagSet) {
  CSessionUI model(nullptr);
  model.setSessionInfo(sessionInfo(1, false, customer(u"   ")));
  EXPECT_TRUE(model.getNameFlag());
  model.setCustomerName(u"Bo");
  EXPECT_FALSE(model.getNameFlag());
  model.appendCustomerName(u" Dee");
  EXPECT_TRUE(model.getNameFlag());
  EXPECT_EQ(text(model.getCustomerName()), u"Bo Dee");
}

TEST(SessionUITest, StateCommandsAndTheOverride) {
  CSessionUI model(nullptr);
  model.setSessionInfo(sessionInfo(1, false, customer(u"A")));
  auto heard = listenTo(model);

  ASSERT_FALSE(model.command21().isError());  // in state 15: nothing happens
  EXPECT_EQ(model.getState(), 15);
  EXPECT_EQ(heard->count, 0);

  model.command20();
  EXPECT_EQ(model.getState(), 20);
  EXPECT_TRUE(model.isConnected());
  model.command21();
  EXPECT_EQ(model.getState(), 17);
  EXPECT_TRUE(model.isExpertJoinedState());
  EXPECT_EQ(heard->count, 2);

  model.setStateOverride(true);
  EXPECT_EQ(model.getState(), 23);
  EXPECT_TRUE(model.isConnected());
  EXPECT_FALSE(model.isExpertJoinedState());
  model.setConnected21();
  EXPECT_EQ(model.getState(), 23);
  EXPECT_TRUE(model.isState21());
  model.setStateOverride(false);
  EXPECT_EQ(model.getState(), 21);
}

TEST(SessionUITest, ExpertDisplayNameComesFromTheExpertFirst) {
  CSessionUI model(nullptr);
  model.setSessionInfo(sessionInfo(1, false, localExpert(u"Loc", u"Al")));
  ZTString name;
  ASSERT_FALSE(model.getExpertDisplayName(name).isError());
  EXPECT_EQ(text(name), u"Loc Al");
  ZTString email;
  ASSERT_FALSE(model.getLocalExpertEmail(email).isError());
  EXPECT_EQ(text(email), u"e@x.test");

  ZTContainer expert;
  UIParticipantInfo::setFirstName(expert, u"Eve");
  UIParticipantInfo::setParticipantId(expert, 9);
  model.setExpertJoined(expert);
  EXPECT_EQ(model.getState(), 17);
  ASSERT_FALSE(model.getExpertDisplayName(name).isError());
  EXPECT_EQ(text(name), u"Eve");  // "Eve " trimmed
  int32_t id = 0;
  ASSERT_FALSE(model.getExpertParticipantId(id).isError());
  EXPECT_EQ(id, 9);
  EXPECT_EQ(model.getExpertEmail(email).getCode(), ZTError::eNotFound);
}

TEST(SessionUITest, WithoutAnyNameTheDisplayNameIsAbsent) {
  CSessionUI model(nullptr);
  model.setSessionInfo(sessionInfo(1, false, customer(u"C")));
  ZTString name = u"kept";
  EXPECT_EQ(model.getExpertDisplayName(name).getCode(), ZTError::eNotFound);
  EXPECT_EQ(text(name), u"kept");
}

TEST(SessionUITest, RequestsGoToTheSink) {
  CSessionUI unbound(nullptr);
  EXPECT_EQ(unbound.leave().getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(unbound.rebootCustomer(true).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(unbound.raiseRequest(u"x").getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(unbound.getState(), 0);

  RecordingSink sink;
  CSessionUI model(&sink);
  model.setSessionInfo(sessionInfo(1, false, customer(u"C")));
  int32_t stateSeen = -1;
  auto heard = listenTo(model);
  heard->onHeard = [&] { stateSeen = model.getState(); };
  ASSERT_FALSE(model.raiseRequest(u"help").isError());
  EXPECT_EQ(stateSeen, 14);  // observers hear the state before the sink hears the request
  sink.answer = ZTError::eNotImplemented;
  EXPECT_EQ(model.leave().getCode(), ZTError::eNotImplemented);
  model.rebootCustomer(true);
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"request(help)", u"leave", u"reboot(safe)"}));
}

// The unattended-setup model is made once, with the session model's sink, and kept.
TEST(SessionUITest, TheUnattendedSetupModelIsMadeOnceWithTheSink) {
  RecordingSink sink;
  CSessionUI model(&sink);
  const std::shared_ptr<CUnattendedSetupUI> setup = model.getUnattendedSetupUI();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(model.getUnattendedSetupUI(), setup);
  ASSERT_FALSE(setup->setNickName(u"Front desk").isError());
  EXPECT_EQ(sink.calls, (std::vector<std::u16string>{u"usNickname(Front desk)"}));
  EXPECT_EQ(CSessionUI(nullptr).getUnattendedSetupUI()->setNickName(u"x").getCode(), ZTError::eNotInitialized);
}

TEST(SessionUITest, ObserversReadTheModelWhenNotifiedWithoutASwitcher) {
  CSessionUI model(nullptr);
  int32_t value = 0;
  ZTString seen;
  auto heard = listenTo(model);
  heard->onHeard = [&] { model.getRequest(value, seen); };
  model.setRequest(3, u"why");
  EXPECT_EQ(value, 3);
  EXPECT_EQ(text(seen), u"why");
}

TEST(SessionUITest, WithASwitcherObserversRunWhenItDelivers) {
  InstalledSwitcher installed;
  auto model = std::make_unique<CSessionUI>(nullptr);
  auto heard = listenTo(*model);
  model->setCapabilities(ZTContainer());
  EXPECT_EQ(heard->count, 0);
  EXPECT_TRUE(model->hasCapabilities());
  installed.switcher->deliver();
  EXPECT_EQ(heard->count, 1);

  model->setRunningAsService(true);
  CSessionUI* address = model.get();
  model.reset();
  ASSERT_EQ(installed.switcher->cancelled.size(), 1u);
  EXPECT_EQ(installed.switcher->cancelled[0], address);
}
