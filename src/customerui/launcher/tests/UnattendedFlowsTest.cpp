// The unattended-support flows of the launcher UI on the headless display over the product's
// bundle: a recording sink stands for the launcher and may answer at once; modal dialogs are
// shown modeless to a script of the test's, and the message dialogs are answered by the test.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "customerui/launcher/UnattendedFlows.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "customerui/session/CustomerPresets.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalWindow.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

using test::utf8;

// Events as "id value"; a container is kept whole. `answer` runs inside the event, as a launcher
// answering at once would.
class RecordingSink : public IUICustomerLauncherEventSink, public uilib::IDialogClosedListener {
 public:
  std::vector<std::string> events;
  // Holds the container events only, so an index here can differ from the index of the same event
  // in `events`.
  std::vector<ZTContainer> containers;
  std::function<void(int32_t id, const ZTContainer& value)> answer;
  // Not owned, and null until SetUp has built the flows. The sink has to exist first because the
  // flows take it in their constructor.
  UnattendedFlows* flows = nullptr;

  ZTResult dispatchEvent(int32_t id, const ZTContainer& v) override {
    events.push_back(std::to_string(id) + " container");
    containers.push_back(v);
    // The event is recorded before the answer runs, so an event raised from inside the answer
    // lands after it. A taken nickname answered inside event 30 therefore reads as 30, then 31.
    if (answer) answer(id, v);
    return ZTError::eNoError;
  }
  // The set, string and int64 overloads keep only the kind of the value. The bool and int32 ones
  // keep the value itself, which is what lets tests compare with "37 true" or "22 52".
  ZTResult dispatchEvent(int32_t id, const std::set<int32_t>&) override { return add(id, "set"); }
  ZTResult dispatchEvent(int32_t id, const ZTString&) override { return add(id, "string"); }
  ZTResult dispatchEvent(int32_t id, bool v) override { return add(id, v ? "true" : "false"); }
  ZTResult dispatchEvent(int32_t id, int64_t) override { return add(id, "int64"); }
  ZTResult dispatchEvent(int32_t id, int32_t v) override { return add(id, std::to_string(v)); }
  ZTResult dispatchEvent(int32_t id) override { return add(id, ""); }
  // The flows receive this object both as event sink and as closed listener, so the closing of a
  // dialog comes back to them through here.
  void onDialogClosed(int32_t templateId) override {
    if (flows) flows->onDialogClosed(templateId);
  }

 private:
  ZTResult add(int32_t id, const std::string& v) {
    events.push_back(std::to_string(id) + " " + v);
    return ZTError::eNoError;
  }
};

// Runs the flows against substitutes installed in SetUp. Dialogs that would be modal go to
// `script_`, questions get `answer_`, and balloons, errors, account messages and tips are written
// down as strings or numbers. The register, no-code and representative info dialogs do not pass
// through the runner: they stay open after the call, and the tests drive them through the flows'
// accessors.
class UnattendedFlowsTest : public ::testing::Test {
 protected:
  using Script = std::function<int32_t(uilib::CDialog& dialog)>;

  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    // The tray's hidden window: a hidden dialog of the bundle.
    owner_ = std::make_unique<uilib::CMessageDialogEx>(2203, true, 0);
    ASSERT_TRUE(owner_->createModeless(0, 0));
    pal::showWindow(owner_->getHandle(), w::SW_HIDE_);
    flows_ = std::make_unique<UnattendedFlows>(sink_, owner_->getHandle(), &sink_);
    sink_.flows = flows_.get();
    // Stands for the modal loop. It opens the dialog modeless, lets the script act on the live
    // window, then closes it and hands back its result, so the flow continues as if a customer had
    // answered.
    flows_->setRunner([this](uilib::CDialog& dialog, pal::WindowHandle owner) {
      ++shown_;
      // Without a script no window is created and the flow sees 2 (IDCANCEL), as if the customer
      // had left the dialog at once. `shown_` has still been counted.
      if (!script_) return 2;
      if (!dialog.createModeless(owner, 0)) return -1;
      const int32_t result = script_(dialog);
      test::LauncherStage::pump();  // a close asked for by the flow comes first
      // The script's result counts only while the window is still open. If the flow or a click has
      // already closed the dialog, that earlier result stands. A script that withdraws the
      // connection prompt and then returns 6 still ends in "45 2", not "45 0".
      if (dialog.getHandle()) dialog.closeWithResult(result);
      test::LauncherStage::pump();
      return dialog.getResult();
    });
    // A question is recorded as its template id, followed by the text when there is one, so one
    // without text is just "13217". The reply is whatever `answer_` holds at that moment.
    flows_->setAsker([this](pal::WindowHandle, int32_t templateId, const ZTString&, const ZTString& text, int32_t) {
      asked_.push_back(std::to_string(templateId) + (text.empty() ? "" : " " + utf8(text)));
      return answer_;
    });
    flows_->setBalloon([this](int32_t kind, uint32_t ms, const ZTString& title, const ZTString& text) {
      balloons_.push_back(std::to_string(kind) + " " + std::to_string(ms) + " " + utf8(title) + " | " + utf8(text));
    });
    flows_->setErrorShower([this](int32_t kind) { errors_.push_back(kind); });
    flows_->setAccountShower([this](const ZTContainer& info) {
      ZTString header;
      info.getString(u"MessageHeader", header);
      accounts_.push_back(utf8(header));
    });
    // Set through a free function rather than on the flows, so it outlives them unless it is
    // cleared. The control is recorded by its window id, because handles differ from run to run.
    setEditTipShower([this](pal::WindowHandle, pal::WindowHandle control, const ZTString& title, const ZTString&) {
      tips_.push_back(std::to_string(pal::getWindowLongPtr(control, w::GWLP_ID_)) + " " + utf8(title));
    });
  }
  void TearDown() override {
    // The installed function captures this fixture, so it must be gone before the fixture is
    // destroyed.
    setEditTipShower(nullptr);
    // The flows hold the owner's window handle, so they go before the owner, and the stage that
    // carries the windows closes last.
    flows_.reset();
    owner_->closeWithResult(2);
    owner_.reset();
    stage_.close();
  }
  static void setText(uilib::CDialog& dialog, int32_t id, const char16_t* text) {
    const pal::WindowHandle box = pal::getDlgItem(dialog.getHandle(), id);
    pal::setWindowText(box, text);
    // The change notification is sent by hand in the Win32 layout: notification code in the high
    // word, control id in the low word, the control's handle as the last argument. The dialog thus
    // learns of the new text on this path in any case.
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, (uint64_t(w::EN_CHANGE_) << 16) | uint64_t(id), int64_t(box));
  }
  static void click(uilib::CDialog& dialog, int32_t id) {
    // Only the command a button would send is delivered. The button's own enabled or visible state
    // is not consulted, so a test that depends on it must check it separately. The call is
    // synchronous: events raised by the handler are already recorded when it returns.
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(id), 0);
  }
  static ZTContainer status(int32_t value) {
    ZTContainer c;
    c.setInt32(u"Status", value);
    return c;
  }
  static std::string text(const ZTContainer& c, const char16_t* key) {
    ZTString value;
    // The result of the lookup is dropped, so a comparison with "" does not tell an absent key
    // from an empty value.
    c.getString(key, value);
    return utf8(value);
  }
  // A register dialog filled and confirmed; the launcher's answer comes from `sink_.answer`.
  void registerAndConfirm() {
    ZTContainer request;
    request.setString(u"NickName", u"Front desk");
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's own
    // checks still run afterwards.
    ASSERT_FALSE(flows_->registerComputer(request).isError());
    CRegisterDialog* dialog = flows_->registerDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(pal::isWindow(dialog->getHandle()));
    setText(*dialog, CRegisterDialog::kCode, u"abc123");
    setText(*dialog, CRegisterDialog::kConfirmation, u"abc123");
    // Event 30 and the launcher's answer both happen inside this call, so `sink_.answer` must be
    // set before the helper is used.
    click(*dialog, w::IDOK_);
    // Gives the closing of the dialog time to finish. The callers look at `registerDialog()` right
    // afterwards and expect null once it has been released.
    test::LauncherStage::pump();
  }

  test::LauncherStage stage_;
  std::unique_ptr<uilib::CMessageDialogEx> owner_;
  // Declared before `flows_`, hence destroyed after it: the flows keep referring to the sink.
  RecordingSink sink_;
  std::unique_ptr<UnattendedFlows> flows_;
  Script script_;
  // Counts runs of the runner, including those without a script. Tests use it to prove that no
  // dialog was asked for.
  int shown_ = 0;
  // 7 is IDNO, so questions are refused unless a test sets 6, IDYES.
  int32_t answer_ = 7;
  std::vector<std::string> asked_, balloons_, tips_;
  std::vector<int32_t> errors_;
  std::vector<std::string> accounts_;
};

// The register dialog's OK raises event 30 with the name and code under the wait box; the
// launcher's success ends the wait and the dialog without a cancel.
TEST_F(UnattendedFlowsTest, RegistrationRaisesItsEventAndSuccessClosesTheDialog) {
  bool waited = false;
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    if (id != 30) return;
    // Read before the verdict is given, because success closes the dialog and `registerDialog()`
    // may no longer be usable afterwards.
    waited = flows_->registerDialog()->waiting();
    flows_->verifyRegisterStatus(status(0));
  };
  registerAndConfirm();
  ASSERT_EQ(sink_.events, std::vector<std::string>{"30 container"});
  EXPECT_TRUE(waited);
  EXPECT_EQ(text(sink_.containers[0], u"NickName"), "Front desk");
  EXPECT_EQ(text(sink_.containers[0], u"AccessCode"), "abc123");
  EXPECT_EQ(flows_->registerDialog(), nullptr);  // closed with 0 and released: no event 22
  EXPECT_TRUE(errors_.empty());
}

TEST_F(UnattendedFlowsTest, ATakenNicknameAsksAndAYesReplacesIt) {
  // Without an open register dialog the verdict changes nothing.
  EXPECT_FALSE(flows_->verifyRegisterStatus(status(1)).isError());
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_TRUE(asked_.empty());

  answer_ = 6;
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    // Only event 30 is answered. The dialog must therefore close on the customer's Yes alone,
    // without a verdict on event 31.
    if (id == 30) flows_->verifyRegisterStatus(status(1));
  };
  registerAndConfirm();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "2203 " + utf8(resourceText(16072)));
  ASSERT_EQ(sink_.events, (std::vector<std::string>{"30 container", "31 container"}));
  bool replace = false;
  // Starts at a value the flow should not send, so the check for 0 fails if the key is missing.
  // The status 1 that came in must not travel back with the new request.
  int32_t reset = -1;
  sink_.containers[1].getBool(u"ReplaceNickName", replace);
  sink_.containers[1].getInt32(u"Status", reset);
  EXPECT_TRUE(replace);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(flows_->registerDialog(), nullptr);
}

// Each failing status shows the error of its kind and closes the dialog; 5 with account details
// shows the account message and keeps it open; a cancel raises event 22 with 52.
TEST_F(UnattendedFlowsTest, RegisterStatusesMapToTheirMessages) {
  // Pairs of status and expected error kind. 0 and 1 have tests of their own, and 5 stands here
  // without account details, which gives the plain error 0.
  const std::pair<int32_t, int32_t> rows[] = {{2, 0}, {4, 1}, {5, 0}, {6, 13}, {7, 11}, {8, 14}, {9, 15}};
  for (const auto& [value, kind] : rows) {
    errors_.clear();
    // `value` is copied by name because a structured binding cannot be captured directly before
    // C++20.
    sink_.answer = [&, value = value](int32_t id, const ZTContainer&) {
      if (id == 30) flows_->verifyRegisterStatus(status(value));
    };
    registerAndConfirm();
    EXPECT_EQ(errors_, std::vector<int32_t>{kind}) << value;
    EXPECT_EQ(flows_->registerDialog(), nullptr) << value;
  }
  // The seven rounds above have each left an event 30, which would spoil the exact comparison at
  // the end.
  sink_.events.clear();
  ZTContainer withInfo = status(5);
  ZTContainer info;
  info.setString(u"MessageHeader", u"Renew your plan");
  withInfo.setContainer(u"AdditionalInfo", info);
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    if (id == 30) flows_->verifyRegisterStatus(withInfo);
  };
  errors_.clear();
  registerAndConfirm();
  EXPECT_EQ(accounts_, std::vector<std::string>{"Renew your plan"});
  EXPECT_TRUE(errors_.empty());
  ASSERT_NE(flows_->registerDialog(), nullptr);
  // The account message ends the wait even though the dialog stays, otherwise the customer could
  // not go on or cancel.
  EXPECT_FALSE(flows_->registerDialog()->waiting());
  click(*flows_->registerDialog(), w::IDCANCEL_);
  test::LauncherStage::pump();
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"30 container", "22 52"}));
  EXPECT_EQ(flows_->registerDialog(), nullptr);
}

TEST_F(UnattendedFlowsTest, WithoutAnAccessCodeTheChosenCompanyGoesToTheLauncher) {
  ZTContainer request, acme, globex;
  request.setBool(u"Keldrun", true);
  request.setString(u"NickName", u"Front desk");
  acme.setString(u"CompanyName", u"Acme");
  globex.setString(u"CompanyName", u"Globex");
  request.setContainerArray(u"CompanyList", std::vector<ZTContainer>{acme, globex});
  ASSERT_FALSE(flows_->registerComputer(request).isError());
  // With this request the dialog without a code opens in place of the usual one, so the usual
  // accessor stays null.
  ASSERT_EQ(flows_->registerDialog(), nullptr);
  CRegisterNoAccessCodeDialog* dialog = flows_->registerNoCodeDialog();
  ASSERT_NE(dialog, nullptr);
  // A second request brings the open one to the front.
  EXPECT_FALSE(flows_->registerComputer(request).isError());
  EXPECT_EQ(flows_->registerNoCodeDialog(), dialog);
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    if (id == 30) flows_->verifyRegisterStatus(status(0));
  };
  // Position 2 is Globex, the second company, so positions in the list are not the zero-based
  // indexes of the array.
  dialog->select(2);
  click(*dialog, w::IDOK_);
  test::LauncherStage::pump();
  ASSERT_EQ(sink_.containers.size(), 1u);
  ZTContainer current;
  ASSERT_FALSE(sink_.containers[0].getContainer(u"CurrentCompany", current).isError());
  EXPECT_EQ(text(current, u"CompanyName"), "Globex");
  EXPECT_EQ(flows_->registerNoCodeDialog(), nullptr);
}

// A refused new code keeps the dialog with its tip; success shows the balloon and closes it.
TEST_F(UnattendedFlowsTest, ChangingTheCodeKeepsTheDialogUntilTheLauncherTakesIt) {
  // Unlike the register verdict, which is accepted quietly with no dialog open, this one reports
  // an error.
  EXPECT_EQ(flows_->verifyChangeAccessCodeStatus(status(0)).getCode(), ZTError::eNotInitialized);
  // Captured by reference so the script can change the launcher's mind between its two clicks: 3
  // refuses the first code, 0 takes the second.
  int verdict = 3;
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    if (id == 39) flows_->verifyChangeAccessCodeStatus(status(verdict));
  };
  bool stayed = false;
  script_ = [&](uilib::CDialog& dialog) {
    setText(dialog, CBaseAccessCodeDialog::kCode, u"abc123");
    setText(dialog, CBaseAccessCodeDialog::kConfirmation, u"abc123");
    click(dialog, w::IDOK_);
    // Has to be looked at inside the script, between the two attempts, because the second one
    // closes the dialog.
    stayed = pal::isWindow(dialog.getHandle()) && !flows_->changeDialog()->waiting();
    verdict = 0;
    setText(dialog, CBaseAccessCodeDialog::kCode, u"xyz789");
    setText(dialog, CBaseAccessCodeDialog::kConfirmation, u"xyz789");
    click(dialog, w::IDOK_);
    // Has no effect here: the accepted code has already closed the dialog, so no cancel event
    // follows. Had 2 counted, "22 60" would appear.
    return 2;
  };
  ASSERT_FALSE(flows_->changeAccessCode(ZTContainer()).isError());
  EXPECT_TRUE(stayed);
  // The tip is attached to control 16005 and is shown once, for the refused code only.
  EXPECT_EQ(tips_, std::vector<std::string>{"16005 " + utf8(resourceText(16056))});
  ASSERT_EQ(sink_.containers.size(), 2u);
  EXPECT_EQ(text(sink_.containers[1], u"AccessCode"), "xyz789");
  EXPECT_EQ(balloons_, std::vector<std::string>{"0 8000 " + utf8(resourceText(16060)) + " | " +
                                                utf8(resourceText(38100))});
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"39 container", "39 container"}));  // closed with 0
  // With the script gone the runner answers 2, which the flow reports as a cancel.
  script_ = nullptr;
  ASSERT_FALSE(flows_->changeAccessCode(ZTContainer()).isError());  // left without confirming
  EXPECT_EQ(sink_.events.back(), "22 60");
}

TEST_F(UnattendedFlowsTest, TheInstallRequestAnswersWithOrWithoutTheAccount) {
  ZTContainer request;
  request.setString(u"ExpertName", u"Dana");
  request.setString(u"CustomerCurrentUserName", u"OFFICE\\carla");
  ZTResult second = ZTError::eNoError;
  std::string message;
  script_ = [&](uilib::CDialog& dialog) {
    // Called from within the open dialog, as a second command from the launcher would be. It must
    // be turned away without a second dialog.
    second = flows_->repRequestToInstall(request);  // already open
    message = utf8(static_cast<uilib::CMessageDialogEx&>(dialog).message());
    // Turns the use of the account off. The next run leaves this box alone and its account is
    // sent, so the box is on when the dialog opens. Authorized stays 6 either way: setup is
    // allowed, only the account is withheld.
    click(dialog, CSetupUSCredDialog::kUseAccount);
    click(dialog, w::IDYES_);
    return 6;
  };
  ASSERT_FALSE(flows_->repRequestToInstall(request).isError());
  EXPECT_EQ(second.getCode(), ZTError::eExists);
  EXPECT_EQ(message, "Dana asks to set up unattended support on this computer. Allow Dana to use your Windows account?");
  ASSERT_EQ(sink_.containers.size(), 1u);
  int32_t authorized = 0;
  sink_.containers[0].getInt32(u"Authorized", authorized);
  EXPECT_EQ(authorized, 6);
  EXPECT_EQ(text(sink_.containers[0], u"UserName"), "");
  EXPECT_EQ(text(sink_.containers[0], u"Password"), "");

  script_ = [&](uilib::CDialog& dialog) {
    setText(dialog, CSetupUSCredDialog::kPassword, u"s3cret");
    click(dialog, w::IDYES_);
    return 6;
  };
  ASSERT_FALSE(flows_->repRequestToInstall(request).isError());
  ASSERT_EQ(sink_.containers.size(), 2u);
  // "OFFICE\carla" from the request is split at the backslash into domain and user name.
  EXPECT_EQ(text(sink_.containers[1], u"DomainName"), "OFFICE");
  EXPECT_EQ(text(sink_.containers[1], u"UserName"), "carla");
  EXPECT_EQ(text(sink_.containers[1], u"Password"), "s3cret");

  // Withdrawn by the launcher while open: nothing is raised, the balloon names the expert.
  script_ = [&](uilib::CDialog&) {
    flows_->cancelRepRequestToInstall(request);
    return 0;
  };
  ASSERT_FALSE(flows_->repRequestToInstall(request).isError());
  // Still the two containers of the earlier runs, so the withdrawn request has raised none.
  EXPECT_EQ(sink_.containers.size(), 2u);
  EXPECT_EQ(balloons_, std::vector<std::string>{"0 8000 " + utf8(resourceText(38113)) + " | Dana cancelled the request."});
}

// An automation agent's configuration answers the install request without showing the dialog:
// only an explicit allow gives the account, with the configuration's nickname as its password;
// anything else declines.
TEST_F(UnattendedFlowsTest, AnAgentsConfigurationAnswersTheInstallRequest) {
  struct Case {
    const char* what;
    std::optional<bool> allow;
    int32_t authorized;
  };
  const Case cases[] = {{"allowed", true, 6}, {"declined", false, 2}, {"not said", std::nullopt, 2}};
  ZTContainer request;
  request.setString(u"CustomerCurrentUserName", u"OFFICE\\carla");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source lives outside the flows, so it is taken away again once the request has been
    // answered. It also refers to the loop's `c`, which must not be used after its round.
    customerui::setCustomerPresetSource([&c](customerui::CustomerPresets& presets) {
      presets.nickname = u"pa55word";
      presets.allowUnattendedSupport = c.allow;
      return true;
    });
    // `containers[0]` must be this round's answer, not the one left by the previous case.
    sink_.containers.clear();
    ASSERT_FALSE(flows_->repRequestToInstall(request).isError());
    customerui::setCustomerPresetSource(nullptr);
    EXPECT_EQ(shown_, 0) << "the customer is not asked";
    ASSERT_EQ(sink_.containers.size(), 1u);
    int32_t authorized = 0;
    sink_.containers[0].getInt32(u"Authorized", authorized);
    EXPECT_EQ(authorized, c.authorized);
    // A decline must not leak the account: all three fields stay empty even though the request
    // named a user and the presets carry a nickname.
    EXPECT_EQ(text(sink_.containers[0], u"UserName"), c.authorized == 6 ? "carla" : "");
    EXPECT_EQ(text(sink_.containers[0], u"DomainName"), c.authorized == 6 ? "OFFICE" : "");
    EXPECT_EQ(text(sink_.containers[0], u"Password"), c.authorized == 6 ? "pa55word" : "");
  }
}

// An account the launcher could not check: Yes answers at once with the payload as it came.
TEST_F(UnattendedFlowsTest, UncheckedCredentialsMayBeUsedWithoutTheDialog) {
  ZTContainer request;
  request.setInt32(u"VerifyCredentialsStatus", 2);
  answer_ = 6;
  ASSERT_FALSE(flows_->repRequestToInstall(request).isError());
  // The question has no text of its own, so only its template id is recorded.
  EXPECT_EQ(asked_, std::vector<std::string>{"13217"});
  EXPECT_EQ(shown_, 0);
  ASSERT_EQ(sink_.containers.size(), 1u);
  int32_t verified = 0;
  sink_.containers[0].getInt32(u"VerifyCredentialsStatus", verified);
  EXPECT_EQ(verified, 2);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"36 container"});
  // Refused: the dialog asks again with the status cleared.
  answer_ = 7;
  asked_.clear();
  ASSERT_FALSE(flows_->showUpdateStoredPassword(request).isError());
  EXPECT_EQ(asked_, std::vector<std::string>{"13217"});
  // The first half showed nothing, so this one run is the dialog that follows the refusal. It has
  // no script and is therefore left with 2.
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(sink_.events.back(), "22 62");  // the dialog left without OK
}

TEST_F(UnattendedFlowsTest, TheStoredPasswordIsReplacedOrCancelled) {
  ZTContainer request;
  request.setString(u"CustomerCurrentUserName", u"OFFICE\\carla");
  script_ = [&](uilib::CDialog& dialog) {
    setText(dialog, UpdateStoredPasswordDialog::kPassword, u"n3w");
    click(dialog, w::IDOK_);
    return 6;
  };
  ASSERT_FALSE(flows_->showUpdateStoredPassword(request).isError());
  ASSERT_EQ(sink_.events, std::vector<std::string>{"43 container"});
  EXPECT_EQ(text(sink_.containers[0], u"UserName"), "carla");
  EXPECT_EQ(text(sink_.containers[0], u"Password"), "n3w");
  // The launcher withdraws it (command 66, or the session ends).
  script_ = [&](uilib::CDialog&) {
    flows_->cancelStoredPassword();
    // 6 would mean success, but the withdrawal has already asked the dialog to close and is
    // handled first, so the flow reports a cancel.
    return 6;
  };
  ASSERT_FALSE(flows_->showUpdateStoredPassword(request).isError());
  EXPECT_EQ(sink_.events.back(), "22 62");
}

TEST_F(UnattendedFlowsTest, TheConnectionPromptsAnswerIsMapped) {
  // Result of the prompt and the event it must raise. Only 6 accepts (0); 2, 7, 8 and 37699
  // decline (1); 3 and 1 count as unanswered (2).
  const std::pair<int32_t, std::string> rows[] = {{6, "45 0"},  {2, "45 1"}, {7, "45 1"}, {8, "45 1"},
                                                  {37699, "45 1"}, {3, "45 2"}, {1, "45 2"}};
  ZTContainer request;
  // The percent sign shows that the name is put into the text as it is and not read as part of a
  // format.
  request.setString(u"Name", u"Dana 100%");
  std::string shownText;
  for (const auto& [result, event] : rows) {
    script_ = [&, result = result](uilib::CDialog& dialog) {
      shownText = utf8(static_cast<TimedDialog&>(dialog).text());
      return result;
    };
    ASSERT_FALSE(flows_->showConnectionPrompt(request).isError());
    EXPECT_EQ(sink_.events.back(), event) << result;
  }
  EXPECT_EQ(shownText, "Dana 100% asks to connect to this computer. The request ends unanswered in 20 seconds.");
  // Removed while it is open: the prompt ends as timed out and the balloon tells why.
  script_ = [&](uilib::CDialog&) {
    flows_->removed();
    return 6;
  };
  ASSERT_FALSE(flows_->showConnectionPrompt(request).isError());
  EXPECT_EQ(sink_.events.back(), "45 2");
  EXPECT_EQ(balloons_, std::vector<std::string>{"0 8000 " + utf8(resourceText(38113)) + " | " +
                                                utf8(resourceText(38112))});
}

// An automation agent's configurations answer the duplicate-nickname question and the connection
// prompt without asking the customer.
TEST_F(UnattendedFlowsTest, AnAgentsConfigurationsAnswerTheNicknameQuestionAndThePrompt) {
  for (const int32_t response : {6, 7}) {
    SCOPED_TRACE(response);
    sink_.events.clear();
    sink_.containers.clear();
    sink_.answer = [&](int32_t id, const ZTContainer&) {
      if (id != 30) return;
      // Installed only around the verdict, so the preset can answer nothing but the nickname
      // question.
      customerui::setUnattendedSetupPresetSource([response](customerui::UnattendedSetupPresets& presets) {
        presets.dupNicknameResponse = response;
        return true;
      });
      flows_->verifyRegisterStatus(status(1));
      customerui::setUnattendedSetupPresetSource(nullptr);
    };
    registerAndConfirm();
    EXPECT_TRUE(asked_.empty());
    ASSERT_EQ(sink_.events, (std::vector<std::string>{"30 container", "31 container"}));
    // Starts at the opposite of the expected value, so a missing key fails the check. For 6 it
    // starts false and must become true.
    bool replace = response != 6;
    sink_.containers[1].getBool(u"ReplaceNickName", replace);
    EXPECT_EQ(replace, response == 6);
    // Whichever answer was given, a dialog still open must be gone before the next round, which
    // registers anew.
    if (flows_->registerDialog()) flows_->registerDialog()->closeWithResult(2);
    test::LauncherStage::pump();
  }

  ZTContainer request;
  request.setString(u"Name", u"Dana");
  for (const auto& [approve, event] : {std::pair{true, "45 0"}, std::pair{false, "45 1"}}) {
    customerui::setSessionRequestPresetSource([approve = approve](bool& out) {
      out = approve;
      return true;
    });
    // Compared with the count before the call rather than with 0, so each round stands on its own.
    const int before = shown_;
    ASSERT_FALSE(flows_->showConnectionPrompt(request).isError());
    customerui::setSessionRequestPresetSource(nullptr);
    EXPECT_EQ(shown_, before) << "no prompt is shown";
    EXPECT_EQ(sink_.events.back(), event);
  }
}

TEST_F(UnattendedFlowsTest, ReplacingTheRepresentativeAsksWithBothNames) {
  ZTContainer request;
  request.setString(u"NewExpertName", u"Dana");
  request.setString(u"OldExpertName", u"Eli");
  // 6 and 1 (Yes and OK) let the new representative take over, 7 and 3 refuse. The answer travels
  // as a bool event, not in a container.
  const std::pair<int32_t, std::string> rows[] = {{6, "37 true"}, {1, "37 true"}, {7, "37 false"}, {3, "37 false"}};
  std::string message;
  bool focusOnNo = false;
  for (const auto& [result, event] : rows) {
    script_ = [&, result = result](uilib::CDialog& dialog) {
      message = utf8(static_cast<uilib::CMessageDialogEx&>(dialog).message());
      // 7 is the id of the No button. The focus can only be read while the window exists, hence
      // inside the script.
      focusOnNo = pal::getFocus() == pal::getDlgItem(dialog.getHandle(), 7);
      return result;
    };
    ASSERT_FALSE(flows_->replaceRepresentative(request).isError());
    EXPECT_EQ(sink_.events.back(), event) << result;
  }
  EXPECT_TRUE(focusOnNo);
  EXPECT_EQ(message, "Dana asks to take over unattended support of this computer from Eli. Do you allow it?");
}

TEST_F(UnattendedFlowsTest, TheRepresentativeInfoIsShownOnceAndFreedWhenClosed) {
  ZTContainer request;
  request.setString(u"ExpertName", u"Dana");
  ASSERT_FALSE(flows_->remoteRepInfo(request).isError());
  ASSERT_NE(flows_->repInfoDialog(), nullptr);
  EXPECT_EQ(flows_->remoteRepInfo(request).getCode(), ZTError::eExists);
  click(*flows_->repInfoDialog(), w::IDOK_);
  // The dialog is freed after its close has been processed, not inside the click, so the messages
  // must run before the accessor is checked.
  test::LauncherStage::pump();
  EXPECT_EQ(flows_->repInfoDialog(), nullptr);
  EXPECT_TRUE(sink_.events.empty());
  // A second set of flows with no owner window. Dialogs that need the tray's window as owner are
  // refused before anything is shown.
  UnattendedFlows trayless(sink_, 0, &sink_);
  EXPECT_EQ(trayless.remoteRepInfo(request).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(trayless.showUpdateStoredPassword(request).getCode(), ZTError::ePreconditionFailed);
}

// The rename dialog's OK goes to the launcher as 44, or as 31 when replacing the other computer;
// the launcher's answer reaches the dialog; leaving it raises 22 with 63.
TEST_F(UnattendedFlowsTest, RenamingSendsTheNameAndTheAnswerEndsTheDialog) {
  EXPECT_EQ(flows_->verifyChangeNicknameStatus(ZTContainer()).getCode(), ZTError::eNotInitialized);
  // Called directly, with no rename dialog open, it has nothing to send for and reports the same
  // error as the verdict.
  EXPECT_EQ(flows_->renameComputer(ZTContainer()).getCode(), ZTError::eNotInitialized);
  sink_.answer = [&](int32_t id, const ZTContainer&) {
    ZTContainer answer;
    // Only the plain rename, 44, is told the name is taken. For 31 the answer stays an empty
    // container, which the dialog takes as success.
    if (id == 44) answer.setResult(u"Result", ZTResult(RenameComputerDialog::kNameTaken));
    if (id == 44 || id == 31) flows_->verifyChangeNicknameStatus(answer);
  };
  ZTContainer request;
  request.setString(u"Nickname", u"Front desk");
  script_ = [&](uilib::CDialog& dialog) {
    setText(dialog, RenameComputerDialog::kName, u"Reception");
    click(dialog, w::IDOK_);  // taken
    // Choosing to replace the other computer turns the next OK into event 31 in place of 44, with
    // the same name still in the box.
    click(dialog, RenameComputerDialog::kReplace);
    click(dialog, w::IDOK_);  // replaced: renamed
    return 2;
  };
  ASSERT_FALSE(flows_->changeNickname(request).isError());
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"44 container", "31 container"}));
  bool replace = false;
  sink_.containers[1].getBool(u"ReplaceNickname", replace);
  EXPECT_TRUE(replace);
  EXPECT_EQ(text(sink_.containers[1], u"Nickname"), "Reception");
  // Unlike the run above, the dialog is still open when the script returns, so 2 becomes its
  // result and is reported as a cancel.
  script_ = [&](uilib::CDialog&) { return 2; };
  ASSERT_FALSE(flows_->changeNickname(request).isError());
  EXPECT_EQ(sink_.events.back(), "22 63");
}

}  // namespace
}  // namespace UICustomerLauncher
