// The unattended-support dialogs over the product's resource bundle on the headless display: the
// access-code rule, the live checking and the final validation with their tips, the nickname
// limit, the company list, the install request's account and how the register dialog looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customerui/launcher/RenameComputerDialog.h"
#include "customerui/launcher/UnattendedDialogs.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "customerui/session/CustomerPresets.h"
#include "runtime/tests/TestSupport.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalWindow.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/tests/UilibGolden.h"
#include "uilib/tests/UilibTestSupport.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

// Runs the unattended-support dialogs as modeless windows on a headless stage, which must be open
// before a dialog is created. The tests write into controls and send the dialog the command
// messages that typing and clicking would cause, then read the controls back. Tips are recorded in
// order instead of shown, so a test can tell from their number and the last entry which check
// refused an input. An accepted entry goes to the callback given to the dialog, which plays the
// main UI and ends the wait, while the dialog itself stays open until it is closed. The golden
// tests compare composed windows with stored images.
struct Tip {
  int32_t control;
  std::string title;
  std::string text;
};

using test::utf8;

// Opens the stage and diverts the tips for each test, and offers helpers that act on a dialog's
// controls by id.
class UnattendedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    // Keeps the control's id with each tip, so a test can check which field the tip points at.
    setEditTipShower([this](pal::WindowHandle, pal::WindowHandle control, const ZTString& title, const ZTString& text) {
      tips_.push_back({static_cast<int32_t>(pal::getWindowLongPtr(control, w::GWLP_ID_)), utf8(title), utf8(text)});
    });
  }
  void TearDown() override {
    // The installed function captures this fixture, so it must go before the fixture does; a later
    // tip would otherwise write into a destroyed vector.
    setEditTipShower(nullptr);
    stage_.close();
  }
  // Sends the change notification itself: the code in the high 16 bits, the control id in the low
  // 16 and the control's window as the last argument. Sending is synchronous, so the dialog has
  // checked the new text, and raised any tip, when this returns.
  static void setText(uilib::CDialog& dialog, int32_t id, const char16_t* text) {
    const pal::WindowHandle box = pal::getDlgItem(dialog.getHandle(), id);
    pal::setWindowText(box, text);
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, (uint64_t(w::EN_CHANGE_) << 16) | uint64_t(id), int64_t(box));
  }
  // The buffer takes 299 characters and the terminator, so longer text is cut; an empty text or a
  // failed read gives an empty string.
  static std::u16string text(uilib::CDialog& dialog, int32_t id) {
    char16_t buffer[300] = {};
    const int32_t n = pal::getWindowText(pal::getDlgItem(dialog.getHandle(), id), buffer, 300);
    return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  static bool enabled(uilib::CDialog& dialog, int32_t id) {
    return pal::isWindowEnabled(pal::getDlgItem(dialog.getHandle(), id));
  }
  // Sends the command straight to the dialog with a zero notification code. It does not look at
  // the control, so it also works for a disabled or hidden button; tests that care check
  // `enabled()` first.
  static void click(uilib::CDialog& dialog, int32_t id) {
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(id), 0);
  }
  // Looks the string up in the bundle by id, so tests follow its wording; also used for tip texts.
  std::string tipTitle(uint32_t id) { return utf8(resourceText(id)); }

  test::LauncherStage stage_;
  std::vector<Tip> tips_;
};

TEST(AccessCodeRuleTest, SixCharactersWithAnAsciiLetterAndDigit) {
  // Both bounds of the rule are covered: "abc12" is one character short, while the umlauts with
  // 123 have six characters but no ASCII letter. Other characters count towards the length: "Zz9",
  // a blank and two umlauts make six, and Z and 9 supply the letter and the digit.
  const std::pair<const char16_t*, bool> rows[] = {
      {u"abc12", false},   {u"abc123", true},  {u"abcdef", false},   {u"123456", false},
      {u"a1!@#$", true},   {u"", false},       {u"\u00e4\u00f6\u00fc123", false}, {u"Zz9 \u00e4\u00f6", true},
  };
  for (const auto& [code, valid] : rows)
    EXPECT_EQ(CBaseAccessCodeDialog::isValidAccessCode(code), valid) << pal::utf16ToUtf8(code);
}

TEST(AccountSplitTest, DomainBeforeTheFirstBackslash) {
  struct Row {
    const char16_t* text;
    const char16_t* domain;
    const char16_t* user;
  };
  // Only the first backslash splits and only the outer blanks go: the second row gives the domain
  // OFFICE and the user carla\x. Without a backslash the whole text is the user and the domain
  // stays empty.
  const Row rows[] = {{u"OFFICE\\carla", u"OFFICE", u"carla"},
                      {u"  OFFICE\\carla\\x ", u"OFFICE", u"carla\\x"},
                      {u"carla", u"", u"carla"}};
  for (const Row& row : rows) {
    ZTString domain, user;
    splitAccount(row.text, domain, user);
    EXPECT_EQ(domain, ZTString(row.domain)) << pal::utf16ToUtf8(row.text);
    EXPECT_EQ(user, ZTString(row.user)) << pal::utf16ToUtf8(row.text);
  }
}

// A valid code opens the confirmation; turning it invalid clears and closes it again.
TEST_F(UnattendedDialogTest, TheConfirmationFollowsTheCodesValidity) {
  // No callback is needed, as OK is not pressed in this test.
  CRegisterDialog dialog(nullptr);
  ASSERT_TRUE(dialog.createModeless(0, 0));
  EXPECT_FALSE(enabled(dialog, CRegisterDialog::kConfirmation));
  setText(dialog, CRegisterDialog::kCode, u"abc123");
  EXPECT_TRUE(dialog.codeValid());
  EXPECT_TRUE(enabled(dialog, CRegisterDialog::kConfirmation));
  // A half-typed confirmation, so that the next line has something to clear when it cuts the code
  // to five characters.
  setText(dialog, CRegisterDialog::kConfirmation, u"abc1");
  setText(dialog, CRegisterDialog::kCode, u"abc12");
  EXPECT_FALSE(dialog.codeValid());
  EXPECT_FALSE(enabled(dialog, CRegisterDialog::kConfirmation));
  EXPECT_EQ(text(dialog, CRegisterDialog::kConfirmation), u"");
  // An invalid code while typing only changes the controls; tips about it wait for OK.
  EXPECT_TRUE(tips_.empty());
  dialog.closeWithResult(2);
}

// OK checks the nickname, then the code and its confirmation, each failure with its tip and the
// dialog left open; only a full, matching entry reaches the main UI.
TEST_F(UnattendedDialogTest, RegisterOkRefusesEachBadEntryWithItsTip) {
  // Counts how often an entry got past the checks and reached the callback.
  int asked = 0;
  ZTString nickname, code;
  // The callback receives the base class shared by the access-code dialogs; the cast holds because
  // only this register dialog is given this callback.
  CRegisterDialog dialog([&](CBaseAccessCodeDialog& d) {
    ++asked;
    nickname = static_cast<CRegisterDialog&>(d).nickname();
    code = d.accessCode();
    // Ends the wait that OK began; the dialog remains, as checked further down.
    d.closeWaitBox();
  });
  // A name of blanks and tabs only counts as empty.
  dialog.setNickname(u"  \t");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_.back().control, CRegisterDialog::kNickname);
  EXPECT_EQ(tips_.back().title, tipTitle(16030));

  // One character over the limit of 32. The change notification raises a tip at once, so the count
  // rises before OK is pressed and again after it.
  setText(dialog, CRegisterDialog::kNickname, std::u16string(33, u'n').c_str());
  ASSERT_EQ(tips_.size(), 2u);  // while typing
  EXPECT_EQ(tips_.back().text, "The name may have at most 32 characters. " + tipTitle(33005));
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 3u);  // and on OK
  EXPECT_EQ(tips_.back().title, tipTitle(33004));

  // The blank in front and the line break at the end must be trimmed; the callback later gets
  // "Front desk". With the name now good, the check moves on to the empty code.
  setText(dialog, CRegisterDialog::kNickname, u" Front desk\r\n");
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 4u);
  EXPECT_EQ(tips_.back().control, CRegisterDialog::kCode);
  EXPECT_EQ(tips_.back().text, tipTitle(16023));

  // The code is valid but its confirmation is empty, which has a tip of its own, different from
  // that of a mismatch.
  setText(dialog, CRegisterDialog::kCode, u"abc123");
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 5u);
  EXPECT_EQ(tips_.back().control, CRegisterDialog::kConfirmation);
  EXPECT_EQ(tips_.back().title, tipTitle(16029));

  setText(dialog, CRegisterDialog::kConfirmation, u"ABC123");  // compared case-sensitively
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 6u);
  EXPECT_EQ(tips_.back().title, tipTitle(16028));
  // After a mismatch both fields are emptied, and since an empty code is invalid the confirmation
  // is disabled as well.
  EXPECT_EQ(text(dialog, CRegisterDialog::kCode), u"");
  EXPECT_EQ(text(dialog, CRegisterDialog::kConfirmation), u"");
  EXPECT_FALSE(enabled(dialog, CRegisterDialog::kConfirmation));
  // None of the five refused presses of OK so far may have reached the callback.
  EXPECT_EQ(asked, 0);

  // The code goes first, since the confirmation box opens only for a valid code.
  setText(dialog, CRegisterDialog::kCode, u"abc123");
  setText(dialog, CRegisterDialog::kConfirmation, u"abc123");
  click(dialog, w::IDOK_);
  // Still six tips: neither the typing nor this accepted OK adds one.
  EXPECT_EQ(tips_.size(), 6u);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(nickname, ZTString(u"Front desk"));
  EXPECT_EQ(code, ZTString(u"abc123"));
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));  // the main UI closes it with the launcher's answer
  click(dialog, w::IDCANCEL_);
  EXPECT_EQ(dialog.getResult(), 2);
}

// Leaving the confirmation empty while the code is valid is a mismatch: both fields are cleared.
TEST_F(UnattendedDialogTest, LeavingTheConfirmationChecksThePair) {
  CRegisterDialog dialog(nullptr);
  dialog.setNickname(u"Front desk");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  setText(dialog, CRegisterDialog::kCode, u"abc123");
  // Entering the field checks nothing; the comparison runs when the focus leaves it.
  pal::setFocus(pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kConfirmation));
  EXPECT_TRUE(tips_.empty());
  pal::setFocus(pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kNickname));
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_[0].title, tipTitle(16028));
  EXPECT_EQ(text(dialog, CRegisterDialog::kCode), u"");
  // The dialog takes the focus back from the nickname to the code, since both fields have to be
  // typed again.
  EXPECT_EQ(pal::getFocus(), pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kCode));
  // A matching pair passes silently.
  setText(dialog, CRegisterDialog::kCode, u"abc123");
  setText(dialog, CRegisterDialog::kConfirmation, u"abc123");
  pal::setFocus(pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kConfirmation));
  pal::setFocus(pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kNickname));
  EXPECT_EQ(tips_.size(), 1u);
  dialog.closeWithResult(2);
}

// The refusal comes from outside through `showCodeRejected()`, after the dialog's own checks, and
// has to put both the tip and the focus on the code box.
TEST_F(UnattendedDialogTest, ARefusedNewCodeShowsItsTipAndTheHintNamesTheRule) {
  ChangeAccessCodeDialog dialog(nullptr);
  ASSERT_TRUE(dialog.createModeless(0, 0));
  EXPECT_NE(text(dialog, ChangeAccessCodeDialog::kHint).find(u"- Must be 8 characters"), std::u16string::npos);
  EXPECT_FALSE(pal::isWindowVisible(pal::getDlgItem(dialog.getHandle(), ChangeAccessCodeDialog::kHiddenButton)));
  dialog.showCodeRejected();
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_[0].control, ChangeAccessCodeDialog::kCode);
  EXPECT_EQ(tips_[0].title, tipTitle(16056));
  EXPECT_EQ(tips_[0].text, tipTitle(16057));
  EXPECT_EQ(pal::getFocus(), pal::getDlgItem(dialog.getHandle(), ChangeAccessCodeDialog::kCode));
  // Although the button is not visible, its command still ends the dialog, with the button's id as
  // the result.
  click(dialog, ChangeAccessCodeDialog::kHiddenButton);
  EXPECT_EQ(dialog.getResult(), ChangeAccessCodeDialog::kHiddenButton);
}

// A company as the dialog takes it: the name is listed, and the id goes back to the caller with
// the chosen container.
ZTContainer company(const char16_t* name, int32_t id) {
  ZTContainer c;
  c.setString(u"CompanyName", name);
  c.setInt32(u"CompanyId", id);
  return c;
}

TEST_F(UnattendedDialogTest, OneCompanyIsChosenAtOnceTwoAskForAChoice) {
  {
    // A single company needs no choice, so the list has no prompt line and index 0 is the company
    // itself.
    CRegisterNoAccessCodeDialog dialog(nullptr);
    dialog.setCompanies({company(u"Acme", 1)});
    ASSERT_TRUE(dialog.createModeless(0, 0));
    ASSERT_EQ(dialog.entries().size(), 1u);
    EXPECT_EQ(dialog.selection(), 0);
    dialog.closeWithResult(2);
  }
  int asked = 0;
  ZTContainer chosen;
  CRegisterNoAccessCodeDialog dialog([&](CRegisterNoAccessCodeDialog& d) {
    ++asked;
    chosen = d.currentCompany();
    d.closeWaitBox();
  });
  dialog.setNickname(u"Front desk");
  dialog.setCompanies({company(u"Acme", 1), company(u"Globex", 2)});
  ASSERT_TRUE(dialog.createModeless(0, 0));
  // With two companies a prompt line comes first, so the list has three entries and each company
  // sits one place further down.
  ASSERT_EQ(dialog.entries().size(), 3u);
  EXPECT_EQ(dialog.entries()[0], resourceText(38192));
  EXPECT_EQ(dialog.selection(), 0);
  // The prompt line is still selected, which is no company, so OK is refused with a tip and the
  // callback is not run.
  click(dialog, w::IDOK_);
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_[0].control, CRegisterNoAccessCodeDialog::kCompanyTip);
  EXPECT_EQ(tips_[0].title, tipTitle(38193));
  EXPECT_EQ(asked, 0);
  // Index 2 is the second company once the prompt line is counted: Globex with id 2.
  dialog.select(2);
  click(dialog, w::IDOK_);
  EXPECT_EQ(asked, 1);
  int32_t id = 0;
  chosen.getInt32(u"CompanyId", id);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(dialog.nickname(), ZTString(u"Front desk"));
  dialog.closeWithResult(2);
}

// With its box checked the request hands over the account typed; unchecked, nothing.
TEST_F(UnattendedDialogTest, TheInstallRequestGivesTheAccountOnlyWhenAllowed) {
  {
    CSetupUSCredDialog dialog(u"OFFICE\\carla");
    ASSERT_TRUE(dialog.createModeless(0, 0));
    EXPECT_TRUE(dialog.useAccount());
    // The account is already filled in from the constructor, so the focus starts at the one field
    // left to type.
    EXPECT_EQ(pal::getFocus(), pal::getDlgItem(dialog.getHandle(), CSetupUSCredDialog::kPassword));
    setText(dialog, CSetupUSCredDialog::kPassword, u"s3cret");
    click(dialog, w::IDOK_);
    // OK and Yes both end this dialog with 6, the usual value of a Yes answer; the second half
    // below shows it for Yes.
    EXPECT_EQ(dialog.getResult(), 6);
    EXPECT_EQ(dialog.domain(), ZTString(u"OFFICE"));
    EXPECT_EQ(dialog.user(), ZTString(u"carla"));
    EXPECT_EQ(dialog.password(), ZTString(u"s3cret"));
  }
  CSetupUSCredDialog dialog(u"OFFICE\\carla");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  // Typed before the box is cleared, so that the empty password at the end shows that typed text
  // is withheld too.
  setText(dialog, CSetupUSCredDialog::kPassword, u"s3cret");
  click(dialog, CSetupUSCredDialog::kUseAccount);
  EXPECT_FALSE(dialog.useAccount());
  // Clearing the box must disable the labels along with their fields.
  for (const int32_t id : {CSetupUSCredDialog::kAccount, CSetupUSCredDialog::kPassword,
                           CSetupUSCredDialog::kAccountLabel, CSetupUSCredDialog::kPasswordLabel})
    EXPECT_FALSE(enabled(dialog, id)) << id;
  click(dialog, w::IDYES_);
  EXPECT_EQ(dialog.getResult(), 6);
  EXPECT_TRUE(dialog.user().empty());
  EXPECT_TRUE(dialog.password().empty());
}

// An automation agent's unattended setup fills each dialog and presses OK once it is up; the
// install request allows without the account. No code reaches the log.
TEST_F(UnattendedDialogTest, AnAgentsSetupFillsTheDialogsAndPressesOk) {
  // The source is global, so it is set before the first dialog is created and removed once the
  // last one has run; left in place, it would fill in the dialogs of later tests.
  customerui::setUnattendedSetupPresetSource([](customerui::UnattendedSetupPresets& presets) {
    presets.nickname = u"Reception";
    presets.accessCode = u"abc123";
    presets.newAccessCode = u"xyz789";
    presets.companyName = u"glob";
    return true;
  });
  // Starts before any dialog exists, so the check for leaked codes at the end covers their whole
  // run.
  zttest::LogCaptureScope log;
  std::vector<std::string> sent;
  // Creating the dialog fills it; the messages that follow carry the automatic OK, so the queue
  // has to be pumped before a callback can have run.
  const auto pumped = [](uilib::CDialog& dialog) {
    EXPECT_TRUE(dialog.createModeless(0, 0));
    test::LauncherStage::pump();
  };
  CRegisterDialog reg([&](CBaseAccessCodeDialog& d) {
    sent.push_back("register " + utf8(static_cast<CRegisterDialog&>(d).nickname()) + " " + utf8(d.accessCode()));
    d.closeWaitBox();
  });
  // The preset nickname wins over this one: the callback reports Reception.
  reg.setNickname(u"Front desk");
  pumped(reg);
  ChangeAccessCodeDialog change([&](CBaseAccessCodeDialog& d) {
    sent.push_back("change " + utf8(d.accessCode()));
    d.closeWaitBox();
  });
  pumped(change);
  CRegisterNoAccessCodeDialog noCode([&](CRegisterNoAccessCodeDialog& d) {
    int32_t id = 0;
    d.currentCompany().getInt32(u"CompanyId", id);
    sent.push_back("company " + utf8(d.nickname()) + " " + std::to_string(id));
    d.closeWaitBox();
  });
  // The preset "glob" finds Globex, so a part of the name in other case is enough, and the
  // callback gets id 2.
  noCode.setCompanies({company(u"Acme", 1), company(u"Globex", 2)});
  pumped(noCode);
  CSetupUSCredDialog install(u"OFFICE\\carla");
  pumped(install);
  customerui::setUnattendedSetupPresetSource(nullptr);

  EXPECT_EQ(sent, (std::vector<std::string>{"register Reception abc123", "change xyz789", "company Reception 2"}));
  // The install request is allowed without credentials: the preset run ends with 6, as a click on
  // Yes does, but with the account box off.
  EXPECT_EQ(install.getResult(), 6);
  EXPECT_FALSE(install.useAccount());
  EXPECT_TRUE(install.user().empty());
  EXPECT_TRUE(install.password().empty());
  EXPECT_TRUE(log.capture->contains(u"CBaseAccessCodeDialog::onInitialize(): Retrieved QBN Configuration for TVQ Customer"));
  EXPECT_TRUE(log.capture->contains(u"CSetupUSCredDialog::onInitialize(): Retrieved QBN Configuration: IDC_CRED_CHECK_ALLOW"));
  for (const char16_t* secret : {u"abc123", u"xyz789"}) EXPECT_FALSE(log.capture->contains(secret));
  // These three stay open after their callbacks and are closed here if they still have a window.
  // The install dialog has already ended by itself.
  for (uilib::CDialog* dialog : std::initializer_list<uilib::CDialog*>{&reg, &change, &noCode})
    if (dialog->getHandle()) dialog->closeWithResult(2);
}

// With neither a name nor an address the explaining text is left empty too, rather than shown with
// gaps.
TEST_F(UnattendedDialogTest, TheRepresentativeIsNamedOnlyWhenKnown) {
  RepresentativeInfoDialog known(u"Dana", u"dana@example.org");
  ASSERT_TRUE(known.createModeless(0, 0));
  EXPECT_EQ(text(known, RepresentativeInfoDialog::kName), u"Dana");
  EXPECT_EQ(text(known, RepresentativeInfoDialog::kEmail), u"dana@example.org");
  EXPECT_FALSE(text(known, RepresentativeInfoDialog::kText).empty());
  click(known, w::IDOK_);
  RepresentativeInfoDialog unknown(u"", u"");
  ASSERT_TRUE(unknown.createModeless(0, 0));
  EXPECT_EQ(text(unknown, RepresentativeInfoDialog::kText), u"");
  click(unknown, w::IDOK_);
  EXPECT_EQ(unknown.getResult(), w::IDOK_);
}

// The payload the rename dialog starts from: the computer's present name.
ZTContainer nicknamed(const char16_t* name) {
  ZTContainer c;
  c.setString(u"Nickname", name);
  return c;
}

// An answer to a rename request: the result code and the name it is about.
ZTContainer renameResult(int32_t code) {
  ZTContainer c;
  c.setResult(u"Result", ZTResult(code));
  c.setString(u"Nickname", u"Reception");
  return c;
}

// OK follows the name: unchanged or too long keeps it off. A name another computer has turns
// the dialog to the duplicate mode, where the replace box alone enables OK.
TEST_F(UnattendedDialogTest, RenameEnablesOkForANewNameOrAReplacement) {
  std::vector<ZTContainer> sent;
  // Used up from the front, one for each press of OK: first the name is taken, then another
  // failure. A third press finds the list empty and gets an empty container, which the dialog
  // takes as success.
  std::vector<ZTContainer> answers = {renameResult(RenameComputerDialog::kNameTaken), renameResult(2024)};
  // The callback has to be passed to the constructor before the dialog's address is at hand, so it
  // goes through this pointer, which is set right after.
  RenameComputerDialog* self = nullptr;
  std::vector<std::string> messages;
  RenameComputerDialog dialog([&](const ZTContainer& payload) {
    sent.push_back(payload);
    // Copied before the entry is erased. The answer then reaches the dialog while it is still
    // handling OK, so the tests below see its effect as soon as `click` returns.
    const ZTContainer answer = answers.empty() ? ZTContainer() : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    self->computerRenamed(answer);
  });
  self = &dialog;
  // Collects the message texts in place of a message box that would wait for a user.
  dialog.setMessageShower([&](pal::WindowHandle, const ZTString& text) { messages.push_back(utf8(text)); });
  dialog.setPayload(nicknamed(u"Front desk"));
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const auto visible = [&](int32_t id) { return pal::isWindowVisible(pal::getDlgItem(dialog.getHandle(), id)); };
  EXPECT_EQ(text(dialog, RenameComputerDialog::kName), u"Front desk");
  EXPECT_FALSE(enabled(dialog, w::IDOK_));
  EXPECT_FALSE(visible(RenameComputerDialog::kNotice));
  EXPECT_FALSE(visible(RenameComputerDialog::kReplace));
  setText(dialog, RenameComputerDialog::kName, u" Front desk ");
  EXPECT_FALSE(enabled(dialog, w::IDOK_)) << "the same name, trimmed";
  // A name that is too long turns OK off and raises its tip while typing, without a press of OK.
  setText(dialog, RenameComputerDialog::kName, std::u16string(33, u'r').c_str());
  EXPECT_FALSE(enabled(dialog, w::IDOK_));
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_[0].title, tipTitle(33004));
  // A new name is enough to enable OK; the trailing blank is trimmed before the name is sent.
  setText(dialog, RenameComputerDialog::kName, u"Reception ");
  EXPECT_TRUE(enabled(dialog, w::IDOK_));

  click(dialog, w::IDOK_);  // answered: the name is taken
  ASSERT_EQ(sent.size(), 1u);
  ZTString sentName;
  sent[0].getString(u"Nickname", sentName);
  EXPECT_EQ(sentName, ZTString(u"Reception"));
  // The lookup must fail here: the first request carries no replace flag, because the replace box
  // is not offered yet.
  bool replace = true;
  EXPECT_TRUE(sent[0].getBool(u"ReplaceNickname", replace).isError()) << "only in duplicate mode";
  EXPECT_TRUE(dialog.duplicateMode());
  EXPECT_TRUE(visible(RenameComputerDialog::kNotice));
  EXPECT_TRUE(visible(RenameComputerDialog::kReplace));
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));
  // Back to the computer's own name, which keeps OK off in duplicate mode as well until the
  // replace box is checked.
  setText(dialog, RenameComputerDialog::kName, u"Front desk");
  EXPECT_FALSE(enabled(dialog, w::IDOK_));
  click(dialog, RenameComputerDialog::kReplace);
  EXPECT_TRUE(enabled(dialog, w::IDOK_)) << "replacing needs no new name";

  click(dialog, w::IDOK_);  // answered: refused for another reason
  ASSERT_EQ(sent.size(), 2u);
  sent[1].getBool(u"ReplaceNickname", replace);
  EXPECT_TRUE(replace);
  // A failure other than a taken name is reported with a text that names the reason, and the
  // dialog stays open for another try.
  EXPECT_EQ(messages, std::vector<std::string>{"The computer could not be renamed: " + utf8(resourceText(33001)) + "."});
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));

  click(dialog, w::IDOK_);  // answered without a result: renamed
  test::LauncherStage::pump();
  EXPECT_EQ(dialog.getResult(), 1);
  EXPECT_FALSE(dialog.waiting());
}

// The name box has the toolkit's edit menu: Delete there on the selected name empties it, and the
// change is checked as typing would be.
TEST_F(UnattendedDialogTest, TheNamesContextMenuEditsTheName) {
  RenameComputerDialog dialog([](const ZTContainer&) {});
  dialog.setPayload(nicknamed(u"Front desk"));
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle name = pal::getDlgItem(dialog.getHandle(), RenameComputerDialog::kName);
  // The keys are posted before the menu is opened, because the menu handles its input inside the
  // sent message below and finds them waiting in the queue. The d picks Delete; the Escape behind
  // it closes a menu that is still open, so the test cannot hang there.
  pal::postWindowMessage(name, w::WM_CHAR_, u'd', 0);
  pal::postWindowMessage(name, w::WM_KEYDOWN_, w::VK_ESCAPE_, 0);
  pal::sendMessage(name, w::WM_CONTEXTMENU_, name, uilibtest::packPoint(40, 40));
  test::LauncherStage::pump();
  EXPECT_EQ(text(dialog, RenameComputerDialog::kName), u"");
  // The emptied box went through the change check, just as `setText` triggers it.
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_EQ(tips_[0].title, tipTitle(16030)) << "the empty name's tip";
  dialog.closeWithResult(2);
}

TEST(UnattendedGoldenTest, RenameInDuplicateModeLooksAsItsGoldenImage) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  // Stays so if the scene never calls back, which makes the last check fail with a telling text.
  // An empty verdict means that the image matched.
  std::string verdict = "not shown";
  EXPECT_TRUE(test::showRenameDuplicateScene([&](const std::vector<pal::WindowHandle>& windows) {
    // The image must be taken inside the callback, while the scene's windows are up.
    verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), "launcher-rename-duplicate",
                                             TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
  }));
  stage.close();
  EXPECT_EQ(verdict, "");
}

// Works as the rename scene above: the picture is compared during the scene and the verdict is
// checked after the stage has closed.
TEST(UnattendedGoldenTest, AboutDialogLooksAsItsGoldenImage) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  std::string verdict = "not shown";
  EXPECT_TRUE(test::showAboutScene([&](const std::vector<pal::WindowHandle>& windows) {
    verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), "launcher-about",
                                             TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
  }));
  stage.close();
  EXPECT_EQ(verdict, "");
}

// The scene holds a code that breaks the rule, so the stored image also fixes how the dialog looks
// in that state.
TEST(UnattendedGoldenTest, RegisterDialogWithAnInvalidCodeLooksAsItsGoldenImage) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  std::string verdict = "not shown";
  EXPECT_TRUE(test::showRegisterScene([&](const std::vector<pal::WindowHandle>& windows) {
    verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), "launcher-register-invalid",
                                             TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
  }));
  stage.close();
  EXPECT_EQ(verdict, "");
}

// The caption bar draws the close button's picture at the bar's right; a press and release of
// the mouse there, as the window system routes them by position, ends the dialog.
TEST(UnattendedGoldenTest, AClickWhereTheCloseButtonShowsClosesTheAboutDialog) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  CAboutDialog dialog(u"Connected", u"gw1.example.org", u"Online");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  // Lets the pending messages run, so that the windows are laid out and painted before they are
  // measured and read.
  test::LauncherStage::pump();
  // Kept in a variable, because the last check needs the old handle after the dialog has closed.
  const pal::WindowHandle window = dialog.getHandle();
  const pal::WindowHandle bar = pal::getDlgItem(window, uilib::VistaStyleCaptionBar::kPanelId);
  pal::Rect outer, barRect, close;
  pal::getWindowRect(window, outer);
  pal::getWindowRect(bar, barRect);
  // The button is a child of the bar, not of the dialog, so it is looked up in the bar.
  pal::getWindowRect(pal::getDlgItem(bar, uilib::VistaStyleCaptionBar::kCloseId), close);
  ASSERT_EQ(close.width(), 24) << "the bundle's picture";
  ASSERT_EQ(close.height(), 18);
  EXPECT_EQ(barRect.right - close.right, 4) << "at the bar's right, clear of its round corner";
  EXPECT_EQ(close.top - barRect.top, 4);
  // The middle of the button shows the white cross.
  const pal::Point middle{(close.left + close.right) / 2, (close.top + close.bottom) / 2};
  const uilibtest::golden::Image image = uilibtest::golden::composed({window});
  // Turns the screen position into one within the window and then into an index, row by row. With
  // a window at (100, 50) that is 400 wide, a middle of (484, 63) is row 13, column 384, so the
  // index is 13 * 400 + 384 = 5584.
  const uint32_t shown = image.pixels[static_cast<size_t>((middle.y - outer.top) * image.size.cx + middle.x - outer.left)];
  // Looks at the lowest colour byte only; a bright value is enough, so slight blending at the
  // cross does not fail the test.
  EXPECT_GE(shown & 0xFF, 0xC0u) << std::hex << shown;
  // Sent by screen position and not to the button's handle, so the test also fails if another
  // window covers the button.
  EXPECT_NE(uilibtest::mouse(w::WM_LBUTTONDOWN_, middle, w::MK_LBUTTON_), 0u);
  uilibtest::mouse(w::WM_LBUTTONUP_, middle);
  // The release only starts the closing; the messages it leaves behind must run before the window
  // is gone.
  test::LauncherStage::pump();
  EXPECT_FALSE(pal::isWindow(window)) << "closed";
  stage.close();
}

}  // namespace
}  // namespace UICustomerLauncher
