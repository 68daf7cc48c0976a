// The unattended setup during a session: the expert's prompts as remote UI commands, the
// customer's approval on the launcher UI after the session's go-ahead, the account checks and the
// expert's events.
#include "launcher/unattended/CUnattendedSetupInSession.h"

#include <gtest/gtest.h>

#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::FakeLauncherUI;

std::string sessionU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

class RemoteRecorder : public IUnattendedSetupListener {
 public:
  void unattendedSetupDoneEvent(const UnattendedSetupInfo& result, bool) override { states.push_back(result.getSetupState()); }
  void setupInProgressEvent(bool on, bool flag) override { progress.push_back({on, flag}); }
  ZTResult sendRemoteUIEvent(const ZTContainer& record) override {
    int32_t id = 0;
    record.getInt32(u"CmdId", id);
    ZTContainer info;
    record.getContainer(u"Info", info);
    remote.push_back({id, info});
    return ZTError::eNoError;
  }
  void credentialsUpdateDoneEvent(const ZTContainer&) override {}

  std::vector<int32_t> states;
  std::vector<std::pair<bool, bool>> progress;
  std::vector<std::pair<int32_t, ZTContainer>> remote;
};

class UnattendedInSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.queueTask = [this](const std::shared_ptr<BrokerTask>& task) {
      tasks_.push_back(task);
      return ZTResult(ZTError::eNoError);
    };
    services_.findUI = [this] { return std::shared_ptr<IUICustomerLauncher>(ui_); };
    services_.consoleUser = [] { return ZTString(u"anna"); };
    services_.computerName = [](ZTString& name) {
      name = u"ANNA-PC";
      return ZTResult(ZTError::eNoError);
    };
    services_.startedByService = [] { return true; };
    expert_.setString(u"Email", u"ed@example.org");
    expert_.setString(u"FirstName", u"Ed");
    expert_.setString(u"LastName", u"Stone");
  }
  std::vector<int32_t> remoteIds() const {
    std::vector<int32_t> ids;
    for (const auto& r : recorder_.remote) ids.push_back(r.first);
    return ids;
  }
  void authenticate(CUnattendedSetupInSession& m, int32_t capability) {
    ZTContainer login;
    login.setString(u"Email", u"ed@example.org");
    login.setString(u"Password", u"pw");
    ASSERT_FALSE(m.expertEvent(12, login).isError());
    ZTContainer reply;
    reply.setString(u"BAT", u"bat");
    reply.setInt32(u"UnattendedSupportCapability", capability);
    m.brokerTaskResponseEvent(u"authenticateUser", reply);
  }

  tvqtest::SysRoot root_;
  UnattendedSetupServices services_;
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  std::vector<std::shared_ptr<BrokerTask>> tasks_;
  RemoteRecorder recorder_;
  ZTContainer expert_;
};

TEST_F(UnattendedInSessionTest, TheExpertsPromptsTravelAsRemoteCommands) {
  CUnattendedSetupInSession m(expert_, &recorder_, nullptr, services_);
  ASSERT_FALSE(m.doSetupUnattendedSupport().isError());
  ASSERT_EQ(remoteIds(), std::vector<int32_t>{23});
  ZTString email;
  recorder_.remote[0].second.getString(u"Email", email);
  EXPECT_EQ(sessionU8(email), "ed@example.org");
  authenticate(m, 0);
  ZTContainer companies;
  m.brokerTaskResponseEvent(u"getCompanies", companies);
  EXPECT_EQ(recorder_.progress.back(), (std::pair<bool, bool>{true, true}));

  EXPECT_EQ(m.continueInSession_(false).getCode(), ZTError::eSomeError);
  ASSERT_FALSE(m.continueInSession_(true).isError());
  ASSERT_EQ(ui_->count(57), 1);
  ZTContainer approval = ui_->commands().back().payload;
  ZTString name;
  approval.getString(u"ExpertName", name);
  EXPECT_EQ(sessionU8(name), "Ed Stone");
  approval.setBool(u"Authorized", true);
  approval.setString(u"UserName", u"");
  ASSERT_FALSE(m.customerApprovalResponse(approval).isError());
  EXPECT_EQ(recorder_.progress.back(), (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(remoteIds(), (std::vector<int32_t>{23, 24}));

  ZTContainer nickname;
  nickname.setString(u"NickName", u"pc");
  ASSERT_FALSE(m.expertEvent(13, nickname).isError());
  EXPECT_EQ(remoteIds(), (std::vector<int32_t>{23, 24, 25}));
  ZTContainer code;
  code.setString(u"AccessCode", u"9876");
  ASSERT_FALSE(m.expertEvent(14, code).isError());
  ASSERT_EQ(sessionU8(tasks_.back()->method()), "setup");
  bool inSession = false;
  tasks_.back()->params().getBool(u"InSession", inSession);
  EXPECT_TRUE(inSession);
  m.brokerTaskFailedEvent(u"setup", ZTResult(static_cast<ZTResultCode>(7704)), ZTContainer());
  EXPECT_EQ(remoteIds(), (std::vector<int32_t>{23, 24, 25, 24}));
}

TEST_F(UnattendedInSessionTest, AFailedLoginAsksAgainWithoutThePasswordAndANotEntitledAccountEnds) {
  CUnattendedSetupInSession m(expert_, &recorder_, nullptr, services_);
  m.doSetupUnattendedSupport();
  ZTContainer login;
  login.setString(u"Email", u"ed@example.org");
  login.setString(u"Password", u"pw");
  m.expertEvent(12, login);
  m.brokerTaskFailedEvent(u"authenticateUser", ZTResult(static_cast<ZTResultCode>(7401)), ZTContainer());
  ASSERT_EQ(remoteIds(), (std::vector<int32_t>{23, 23}));
  const ZTContainer& again = recorder_.remote.back().second;
  EXPECT_EQ(again.isMember(u"Password"), ZTStatus::eNo);
  ZTContainer status;
  ASSERT_FALSE(again.getContainer(u"StatusInfo", status).isError());
  int32_t loginStatus = 0;
  status.getInt32(u"LoginStatus", loginStatus);
  EXPECT_EQ(loginStatus, 3);
  EXPECT_TRUE(recorder_.states.empty());

  authenticate(m, 1);
  EXPECT_EQ(recorder_.states, std::vector<int32_t>{eSetupNotEntitled});
}

TEST_F(UnattendedInSessionTest, TheExpertCancelsAndUnknownEventsAreIgnored) {
  CUnattendedSetupInSession m(expert_, &recorder_, nullptr, services_);
  m.doSetupUnattendedSupport();
  EXPECT_FALSE(m.expertEvent(16, ZTContainer()).isError());
  EXPECT_FALSE(m.expertEvent(99, ZTContainer()).isError());
  EXPECT_TRUE(recorder_.states.empty());
  ASSERT_FALSE(m.expertEvent(17, ZTContainer()).isError());
  EXPECT_EQ(recorder_.states, std::vector<int32_t>{eSetupCancelled});
  EXPECT_EQ(ui_->count(58), 1);
}

TEST_F(UnattendedInSessionTest, TheStoredPasswordUpdateAsksTheCustomerAfterTheGoAhead) {
  CUnattendedSetupInSession m(expert_, &recorder_, nullptr, services_);
  ASSERT_FALSE(m.startStoredPasswordUpdate_(u"Ed Stone").isError());
  EXPECT_TRUE(m.passwordUpdateMode());
  ASSERT_FALSE(m.continueInSession_(true).isError());
  ASSERT_EQ(ui_->count(62), 1);
  ZTString user;
  ui_->commands().back().payload.getString(u"CustomerCurrentUserName", user);
  EXPECT_EQ(sessionU8(user), "anna");
  EXPECT_FALSE(m.storedPasswordResponse(ZTContainer()).isError());  // no user name: nothing to do
  EXPECT_EQ(recorder_.progress.back(), (std::pair<bool, bool>{false, false}));
}

}  // namespace
