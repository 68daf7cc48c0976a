// The unattended setup out of a session and without prompts: the broker traffic and the launcher
// UI's payloads of each step, credentials, the replace path, the failure tables, and the choice of
// setup with its refusals. Broker answers are given by the test.
#include "launcher/unattended/UnattendedSetupVariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "launcher/auth/UserAuthenticator.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::FakeLauncherUI;

std::string setupU8(const ZTString& s) { return pal::utf16ToUtf8(std::u16string(s.c_str())); }

ZTString text(const ZTContainer& c, const char16_t* key) {
  ZTString v;
  c.getString(key, v);
  return v;
}
int32_t number(const ZTContainer& c, const char16_t* key) {
  int32_t v = -99;
  c.getInt32(key, v);
  return v;
}

class Recorder : public IUnattendedSetupListener {
 public:
  void unattendedSetupDoneEvent(const UnattendedSetupInfo& result, bool) override { done.push_back(result); }
  void setupInProgressEvent(bool on, bool flag) override { progress.push_back({on, flag}); }
  ZTResult sendRemoteUIEvent(const ZTContainer&) override { return ZTError::eNoError; }
  void credentialsUpdateDoneEvent(const ZTContainer& record) override { credentials.push_back(record); }
  int32_t state() const { return done.empty() ? -1 : done.back().getSetupState(); }

  std::vector<UnattendedSetupInfo> done;
  std::vector<std::pair<bool, bool>> progress;
  std::vector<ZTContainer> credentials;
};

class UnattendedSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.queueTask = [this](const std::shared_ptr<BrokerTask>& task) {
      tasks_.push_back(task);
      return ZTResult(ZTError::eNoError);
    };
    services_.findUI = [this] { return std::shared_ptr<IUICustomerLauncher>(ui_); };
    services_.checkLogon = [this](const ZTString&, const ZTString&, const ZTString&) { return ZTResult(logon_); };
    services_.consoleUser = [] { return ZTString(u"anna"); };
    services_.computerName = [](ZTString& name) {
      name = u"ANNA-PC";
      return ZTResult(ZTError::eNoError);
    };
    services_.wrapCredentials = [this](const ZTString&, const ZTString&, const ZTString&, ZTString& wrapped,
                                       ZTString& key1, ZTString& customerKey) {
      if (wrapFails_) return ZTResult(ZTError::eSomeError);
      wrapped = u"wrapped";
      key1 = u"key1";
      customerKey = u"ck";
      return ZTResult(ZTError::eNoError);
    };
    services_.startedByService = [this] { return byService_; };
  }
  std::unique_ptr<CUnattendedSetupOutOfSession> outOfSession() {
    return std::make_unique<CUnattendedSetupOutOfSession>(&recorder_, std::make_shared<UserAuthenticator>(), services_);
  }
  const BrokerTask& lastTask() const { return *tasks_.back(); }
  std::vector<int32_t> uiIds() {
    std::vector<int32_t> ids;
    for (const auto& c : ui_->commands()) ids.push_back(c.id);
    return ids;
  }
  ZTContainer lastUI(int32_t id) {
    ZTContainer found;
    for (const auto& c : ui_->commands())
      if (c.id == id) found = c.payload;
    return found;
  }
  // Login and companies, up to the approval prompt.
  void logIn(CUnattendedSetupStateMachine& m, const char16_t* email = u"Expert@Example.org") {
    ASSERT_FALSE(m.doSetupUnattendedSupport().isError());
    ZTContainer login;
    login.setString(u"Email", email);
    login.setString(u"Password", u"pw");
    ASSERT_FALSE(m.verifyLogin(login).isError());
    ASSERT_EQ(setupU8(lastTask().method()), "authenticateUser");
    ZTContainer reply;
    reply.setString(u"BAT", u"bat-1");
    reply.setString(u"Email", email);
    m.brokerTaskResponseEvent(u"authenticateUser", reply);
    ASSERT_EQ(setupU8(lastTask().method()), "getCompanies");
    ZTContainer companies;
    companies.setContainerArray(u"Companies", std::vector<ZTContainer>(1));
    m.brokerTaskResponseEvent(u"getCompanies", companies);
  }
  ZTContainer approval(const char16_t* user, const char16_t* password, bool authorized = true) {
    ZTContainer a = lastUI(57);
    a.setBool(u"Authorized", authorized);
    a.setString(u"UserName", user);
    a.setString(u"Password", password);
    a.setString(u"DomainName", u"");
    return a;
  }
  static ZTContainer completeReply() {
    ZTContainer r;
    r.setInt64(u"MachineKey", 77);
    r.setString(u"MachineSecret", u"secret");
    r.setString(u"ExpertName", u"Ed");
    r.setString(u"ExpertEmail", u"expert@example.org");
    r.setString(u"HAT", u"hat-new");
    return r;
  }

  tvqtest::SysRoot root_;
  UnattendedSetupServices services_;
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  std::vector<std::shared_ptr<BrokerTask>> tasks_;
  Recorder recorder_;
  ZTResultCode logon_ = ZTError::eNoError;
  bool wrapFails_ = false;
  bool byService_ = true;
};

TEST_F(UnattendedSetupTest, OutOfSessionSetupWithCredentialsFromLoginToFinish) {
  auto m = outOfSession();
  logIn(*m);
  EXPECT_EQ(number(lastUI(31), u"LoginStatus"), 0);
  bool active = false;
  lastUI(31).getBool(u"AccountActive", active);
  EXPECT_TRUE(active);  // a reply without "AccountActive" counts as active
  EXPECT_EQ(setupU8(text(lastUI(57), u"ExpertEmail")), "Expert@Example.org");
  EXPECT_EQ(setupU8(text(lastUI(57), u"CustomerCurrentUserName")), "anna");

  EXPECT_FALSE(m->customerApprovalResponse(approval(u"anna", u"secret")).isError());
  EXPECT_EQ(setupU8(text(lastUI(52), u"NickName")), "ANNA-PC");
  ZTContainer reg;
  reg.setString(u"NickName", u"Anna's PC");
  reg.setString(u"AccessCode", u"1234");
  ASSERT_FALSE(m->verifyRegisterResponse(reg).isError());
  ASSERT_EQ(setupU8(lastTask().method()), "setup");
  EXPECT_EQ(setupU8(text(lastTask().params(), u"BAT")), "bat-1");
  EXPECT_EQ(setupU8(text(lastTask().params(), u"Nickname")), "Anna's PC");
  EXPECT_EQ(setupU8(text(lastTask().params(), u"CustomerKey")), "ck");
  EXPECT_EQ(text(lastTask().params(), u"UUID").length(), 38);

  m->brokerTaskResponseEvent(u"setup", completeReply());
  ASSERT_EQ(recorder_.state(), eSetupDone);
  ZTString value;
  recorder_.done.back().getKey1(value);
  EXPECT_EQ(setupU8(value), "key1");
  recorder_.done.back().getAccessCode(value);
  EXPECT_EQ(setupU8(value), "1234");
  EXPECT_EQ(number(lastUI(53), u"Status"), 0);
  EXPECT_EQ(uiIds(), (std::vector<int32_t>{30, 31, 57, 52, 53}));
}

// The broker worker reports a reply through the task that carried it. A setup the launcher drops
// while such a report runs in it lasts until the report has ended (the drop does not wait for
// it); a report that comes after the drop finds nobody.
TEST_F(UnattendedSetupTest, ASetupDroppedDuringAReportLastsUntilTheReportEnds) {
  std::atomic<bool> inside{false}, release{false}, dropped{false};
  services_.consoleUser = [&] {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ZTString(u"anna");
  };
  std::shared_ptr<CUnattendedSetupStateMachine> m = outOfSession();
  ASSERT_FALSE(m->doSetupUnattendedSupport().isError());
  ZTContainer login;
  login.setString(u"Email", u"expert@example.org");
  login.setString(u"Password", u"pw");
  ASSERT_FALSE(m->verifyLogin(login).isError());
  ZTContainer reply;
  reply.setString(u"BAT", u"bat-1");
  m->brokerTaskResponseEvent(u"authenticateUser", reply);
  ASSERT_EQ(setupU8(lastTask().method()), "getCompanies");
  const std::shared_ptr<BrokerTask> companiesTask = tasks_.back();
  const std::weak_ptr<CUnattendedSetupStateMachine> alive = m;
  const ZTContainer companies;
  std::thread reporter([&] { companiesTask->notifyListener(ZTResult(ZTError::eNoError), companies); });
  ASSERT_TRUE(tvqtest::eventually([&] { return inside.load(); })) << "the approval asks for the console user";
  std::thread dropper([&] {
    m.reset();
    dropped = true;
  });
  const bool droppedAtOnce = tvqtest::eventually([&] { return dropped.load(); });
  const bool heldByTheReport = !alive.expired();
  release = true;
  reporter.join();
  dropper.join();
  EXPECT_TRUE(droppedAtOnce);
  EXPECT_TRUE(heldByTheReport);
  EXPECT_TRUE(alive.expired()) << "gone with the report's end";
  EXPECT_EQ(ui_->count(57), 1) << "the report ran to its end";
  companiesTask->notifyListener(ZTResult(ZTError::eNoError), companies);
  EXPECT_EQ(ui_->count(57), 1);
}

TEST_F(UnattendedSetupTest, CredentialsAreCheckedAndAFailedWrapDoesNotPass) {
  struct Case {
    const char* what;
    ZTResultCode logon;
    bool wrapFails;
    int32_t status;  // of the approval shown again; -1: none, the setup goes on
  } cases[] = {
      {"wrong user or password", ZTStatus::eNo, false, 1},
      {"the empty password the policy refuses", ZTError::eNotInitialized, false, 2},
      {"credentials that cannot be wrapped", ZTError::eNoError, true, 3},
      {"valid", ZTError::eNoError, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_ = std::make_shared<FakeLauncherUI>();
    logon_ = c.logon;
    wrapFails_ = c.wrapFails;
    auto m = outOfSession();
    logIn(*m);
    const ZTResult r = m->customerApprovalResponse(approval(u"anna", u""));
    EXPECT_EQ(r.isError(), c.status >= 0);
    if (c.status >= 0) {
      EXPECT_EQ(ui_->count(57), 2);
      EXPECT_EQ(number(lastUI(57), u"VerifyCredentialsStatus"), c.status);
      EXPECT_EQ(ui_->count(52), 0);
    } else {
      EXPECT_EQ(ui_->count(52), 1);
    }
  }
  // An empty password refused once passes when the same answer comes again.
  ui_ = std::make_shared<FakeLauncherUI>();
  logon_ = ZTError::eNotInitialized;
  wrapFails_ = false;
  auto m = outOfSession();
  logIn(*m);
  EXPECT_TRUE(m->customerApprovalResponse(approval(u"anna", u"")).isError());
  ZTContainer again = lastUI(57);
  again.setBool(u"Authorized", true);
  again.setString(u"UserName", u"anna");
  again.setString(u"Password", u"");
  EXPECT_FALSE(m->customerApprovalResponse(again).isError());
  EXPECT_EQ(ui_->count(52), 1);
}

// New stored credentials from the stored-password prompt: the broker takes the new customer key
// and the launcher is handed the credentials update.
TEST_F(UnattendedSetupTest, AStoredPasswordUpdateHandsOverTheNewCredentials) {
  ASSERT_FALSE(Preferences::setMachineKey(77).isError());
  ASSERT_FALSE(Preferences::setMachineSecret(u"secret").isError());
  auto m = outOfSession();
  ZTContainer answer;
  answer.setString(u"UserName", u"anna");
  answer.setString(u"Password", u"pw");
  answer.setString(u"DomainName", u"");
  ASSERT_FALSE(m->storedPasswordResponse(answer).isError());
  ASSERT_EQ(setupU8(lastTask().method()), "updateCustomerKey");
  m->brokerTaskResponseEvent(u"updateCustomerKey", ZTContainer());
  ASSERT_EQ(recorder_.credentials.size(), 1u);
  UnattendedCredentialsUpdate update;
  static_cast<ZTContainer&>(update) = recorder_.credentials[0];
  ZTString key1, wrapped, user;
  update.getCredentialsKey1(key1);
  update.getEncryptedCredentials(wrapped);
  update.getCustomerUserName(user);
  EXPECT_EQ(setupU8(key1), "key1");
  EXPECT_EQ(setupU8(wrapped), "wrapped");
  EXPECT_EQ(setupU8(user), "anna");
}

TEST_F(UnattendedSetupTest, ApprovalWithoutCredentialsStoresNone) {
  auto m = outOfSession();
  logIn(*m);
  ASSERT_FALSE(m->customerApprovalResponse(approval(u"", u"")).isError());
  ZTContainer reg;
  reg.setString(u"NickName", u"pc");
  m->verifyRegisterResponse(reg);
  EXPECT_EQ(lastTask().params().isMember(u"CustomerKey"), ZTStatus::eNo);
  EXPECT_FALSE(m->customerApprovalResponse(approval(u"", u"", false)).isError());
  EXPECT_EQ(recorder_.state(), eSetupDeclined);
}

TEST_F(UnattendedSetupTest, TheSameExpertInAnotherCaseIsAlreadySetUp) {
  Preferences::setExpertEmail(u"expert@example.org");
  auto m = outOfSession();
  logIn(*m, u"EXPERT@example.ORG");
  EXPECT_EQ(number(lastUI(53), u"Status"), 7);
  EXPECT_EQ(recorder_.state(), eSetupFailed);
  EXPECT_EQ(ui_->count(57), 0);
}

TEST_F(UnattendedSetupTest, ReplacingAnotherExpertUnentitlesTheOldOne) {
  Preferences::setExpertEmail(u"old@example.org");
  Preferences::setExpertName(u"Olga");
  Preferences::setExpertKey(5);
  Preferences::setMachineKey(6);
  Preferences::setMachineSecret(u"old-secret");
  auto m = outOfSession();
  m->setOldHat(u"hat-old");
  logIn(*m);
  EXPECT_EQ(setupU8(text(lastUI(59), u"OldExpertEmail")), "old@example.org");
  ASSERT_FALSE(m->replaceExpertResponse(true).isError());
  m->customerApprovalResponse(approval(u"", u""));
  ZTContainer reg;
  reg.setString(u"NickName", u"pc");
  m->verifyRegisterResponse(reg);

  // An incomplete reply does not unentitle anybody.
  ZTContainer incomplete = completeReply();
  incomplete.setInt64(u"MachineKey", -1);
  const size_t before = tasks_.size();
  m->brokerTaskResponseEvent(u"setup", incomplete);
  EXPECT_EQ(tasks_.size(), before);
  EXPECT_EQ(recorder_.state(), eSetupFailed);

  m->brokerTaskResponseEvent(u"setup", completeReply());
  ASSERT_EQ(setupU8(lastTask().method()), "unentitleExpert");
  EXPECT_EQ(setupU8(text(lastTask().params(), u"HAT")), "hat-old");
  m->brokerTaskResponseEvent(u"unentitleExpert", ZTContainer());
  EXPECT_EQ(recorder_.state(), eSetupDone);
  EXPECT_TRUE(recorder_.done.back().getReplaceExpert());
}

TEST_F(UnattendedSetupTest, SetupFailuresByCode) {
  struct Case {
    int32_t code;
    int32_t status;
    int32_t state;
  } cases[] = {{7710, 4, 6}, {7404, 2, 6}, {7713, 8, 6}, {7716, 9, 8}, {7712, 6, 6}, {7503, 5, 6}, {7999, 2, 6},
               {7709, 2, 6}, {7704, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ui_ = std::make_shared<FakeLauncherUI>();
    recorder_.done.clear();
    auto m = outOfSession();
    logIn(*m);
    m->brokerTaskFailedEvent(u"setup", ZTResult(static_cast<ZTResultCode>(c.code)), ZTContainer());
    EXPECT_EQ(number(lastUI(53), u"Status"), c.status);
    EXPECT_EQ(recorder_.state(), c.state);
  }
}

TEST_F(UnattendedSetupTest, LoginFailuresAndAccountChecks) {
  struct Case {
    int32_t code;
    bool lockedOut;
    int32_t loginStatus;
    bool endsWithFailure;
  } cases[] = {{7000, true, 1, true}, {7401, false, 3, false}, {7405, false, 4, true}, {7500, false, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ui_ = std::make_shared<FakeLauncherUI>();
    recorder_.done.clear();
    auto m = outOfSession();
    m->doSetupUnattendedSupport();
    ZTContainer reply;
    if (c.lockedOut) reply.setInt32(u"MinutesLockedOutFor", 15);
    m->brokerTaskFailedEvent(u"authenticateUser", ZTResult(static_cast<ZTResultCode>(c.code)), reply);
    EXPECT_EQ(number(lastUI(31), u"LoginStatus"), c.loginStatus);
    if (c.lockedOut) {
      EXPECT_EQ(number(lastUI(31), u"LockOutMinutes"), 15);
    }
    EXPECT_EQ(recorder_.state(), c.endsWithFailure ? eSetupFailed : -1);
    EXPECT_EQ(ui_->count(30), c.endsWithFailure ? 1 : 2);  // another attempt shows the login again
  }
  for (bool inactive : {false, true}) {
    recorder_.done.clear();
    auto m = outOfSession();
    m->doSetupUnattendedSupport();
    ZTContainer reply;
    reply.setString(u"BAT", u"b");
    if (inactive) {
      reply.setBool(u"AccountActive", false);
      reply.setString(u"AccountUrl", u"https://account.example/");
    } else {
      reply.setInt32(u"UnattendedSupportCapability", 1);
    }
    m->brokerTaskResponseEvent(u"authenticateUser", reply);
    EXPECT_EQ(recorder_.state(), inactive ? eSetupAccountInactive : eSetupNotEntitled);
    if (inactive) {
      EXPECT_EQ(setupU8(text(lastUI(31), u"AccountUrl")), "https://account.example/");
    }
  }
}

TEST_F(UnattendedSetupTest, SilentAndTerseSetupsOnAToken) {
  for (bool terse : {false, true}) {
    SCOPED_TRACE(terse);
    ui_ = std::make_shared<FakeLauncherUI>();
    tasks_.clear();
    recorder_.done.clear();
    std::unique_ptr<CUnattendedSetupStateMachine> m;
    if (terse) m = std::make_unique<CUnattendedSetupTerse>(4242, &recorder_, nullptr, services_);
    else m = std::make_unique<CUnattendedSetupSilent>(4242, &recorder_, nullptr, services_);
    ASSERT_FALSE(m->doSetupUnattendedSupport().isError());
    ASSERT_EQ(tasks_.size(), 1u);
    const ZTContainer& p = lastTask().params();
    int64_t token = 0;
    p.getInt64(u"UnattendedSetupToken", token);
    EXPECT_EQ(token, 4242);
    EXPECT_EQ(p.isMember(u"BAT"), ZTStatus::eNo);
    EXPECT_EQ(setupU8(text(p, u"Nickname")), "ANNA-PC");
    bool replace = false;
    p.getBool(u"ReplaceNickname", replace);
    EXPECT_TRUE(replace);
    m->brokerTaskResponseEvent(u"setup", completeReply());
    EXPECT_EQ(recorder_.state(), eSetupDone);
    EXPECT_TRUE(recorder_.done.back().getKDRN());
    EXPECT_EQ(uiIds(), terse ? std::vector<int32_t>{53} : std::vector<int32_t>{});
  }
}

TEST_F(UnattendedSetupTest, ASilentSetupSendsNothingWithoutATokenOrOutsideTheService) {
  CUnattendedSetupSilent noToken(-1, &recorder_, nullptr, services_);
  EXPECT_FALSE(noToken.doSetupUnattendedSupport().isError());
  EXPECT_TRUE(tasks_.empty());
  EXPECT_TRUE(recorder_.done.empty());

  byService_ = false;
  CUnattendedSetupSilent unasked(4242, &recorder_, nullptr, services_);
  unasked.doSetupUnattendedSupport();
  EXPECT_TRUE(tasks_.empty());
  EXPECT_EQ(recorder_.state(), eSetupDeclined);
}

TEST_F(UnattendedSetupTest, TheChoiceOfSetupAndItsRefusals) {
  struct Case {
    int32_t mode;
    bool running, asService;
    bool made;
  } cases[] = {{1, false, false, true}, {2, false, true, true}, {3, false, true, true},
               {2, false, false, false}, {3, false, false, false}, {1, true, true, false}};
  for (const Case& c : cases) {
    ZTResult refusal;
    auto m = UnattendedSetupChoice::make(c.mode, 1, c.running, c.asService, &recorder_, nullptr, services_, refusal);
    EXPECT_EQ(m != nullptr, c.made) << c.mode << c.running << c.asService;
    EXPECT_EQ(refusal.isError(), !c.made);
  }
}

TEST_F(UnattendedSetupTest, CancelEndsTheSetup) {
  auto m = outOfSession();
  logIn(*m);
  ASSERT_FALSE(m->cancel().isError());
  EXPECT_EQ(recorder_.state(), eSetupCancelled);
  EXPECT_EQ(recorder_.progress, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

}  // namespace
