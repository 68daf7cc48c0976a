// The launcher's meeting-id, count-down and progress dialogs on the headless display, over a copy
// of the product's resource bundle; the meeting-id formatting and its caret table on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/launcher/MeetingIdFormat.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "runtime/tests/TestSupport.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiProgress.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalWindow.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/window/WindowHelpers.h"
#include "uilib/tests/UilibGolden.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

TEST(MeetingIdFormatTest, KeepsTheDigitsInGroupsOfThree) {
  // A dash follows a group as soon as its third digit is there, except after the ninth: "123"
  // gives "123-", while "123456789" ends without one. Anything that is not a digit is dropped
  // before grouping, so "1a2 3-4" is first 1234 and then "123-4".
  const std::pair<const char16_t*, const char16_t*> rows[] = {
      {u"", u""},           {u"12", u"12"},           {u"123", u"123-"},
      {u"1234", u"123-4"},  {u"123456", u"123-456-"}, {u"123456789", u"123-456-789"},
      {u"1a2 3-4", u"123-4"}, {u"123-456-789", u"123-456-789"},
  };
  for (const auto& [text, formatted] : rows) EXPECT_EQ(formatMeetingId(text), ZTString(formatted)) << pal::utf16ToUtf8(text);
}

// The box went from `last` to `now` with the caret at `caret`.
TEST(MeetingIdFormatTest, CaretFollowsTheEdit) {
  // `last` matters as much as `now`. The text "123" with the caret at 3 leads to caret 4 when it
  // came from "12", because a digit was typed, but to caret 3 when it came from "123-", because
  // the dash was deleted. The pair "123-456" with the caret at 7 splits the same way into 8 and 7.
  struct Row {
    const char16_t* last;
    const char16_t* now;
    int32_t caret;
    const char16_t* text;
    int32_t caretAfter;
  };
  const Row rows[] = {
      {u"12", u"123", 3, u"123-", 4},              // a third digit: past the new dash
      {u"123-456", u"123-4567", 8, u"123-456-7", 9},  // a digit where the dash was
      {u"123-45", u"123-456", 7, u"123-456-", 8},
      {u"123-", u"123-a", 5, u"123-", 4},          // a letter: unchanged, caret where it was
      {u"123-", u"123", 3, u"123-", 3},            // backspace over the dash: before it
      {u"123-4", u"123-", 4, u"123-", 3},          // backspace of the digit after the dash
      {u"123-456-", u"123-456", 7, u"123-456-", 7},
      {u"123-456-7", u"123-456-", 8, u"123-456-", 7},
      {u"123-456", u"13-456", 1, u"134-56", 1},    // a digit taken out inside
      {u"123-456", u"12-456", 2, u"124-56", 2},
      {u"123-456", u"12-3456", 3, u"123-456-", 4},  // changed inside: caret at 3 goes on
  };
  for (const Row& row : rows) {
    // Text and caret come back together, because regrouping can move digits across a dash. Taking
    // the 2 out of "123-456" leaves "13-456", the digits 13456 regroup to "134-56", and the caret
    // stays at 1.
    const MeetingIdEdit edit = reformatMeetingIdEdit(row.last, row.now, row.caret);
    EXPECT_EQ(edit.text, ZTString(row.text)) << pal::utf16ToUtf8(row.now);
    EXPECT_EQ(edit.caret, row.caretAfter) << pal::utf16ToUtf8(row.now);
  }
}

TEST(MeetingIdFormatTest, OnlyTheFullFormCounts) {
  // The -1 serves as a marker: after the two refused texts it must still be there, so a failed
  // parse leaves the caller's id untouched.
  int64_t id = -1;
  EXPECT_TRUE(meetingIdFromText(u"123-456-789", id));
  EXPECT_EQ(id, 123456789);
  id = -1;
  EXPECT_FALSE(meetingIdFromText(u"123-456-78", id));
  EXPECT_FALSE(meetingIdFromText(u"", id));
  EXPECT_EQ(id, -1);
}

// The product's bundle loaded from a folder of the test's own.
class LauncherDialogTest : public ::testing::Test {
 protected:
  // The order matters: the library has to be loaded before getModuleHandle is asked for the handle
  // that both ZTString and the dialog factory are given. All three are process-wide settings,
  // which TearDown takes back.
  void SetUp() override {
    std::error_code error;
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.dialogs",
                          folder_.file("ui.dialogs"), error);
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(strings()).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  }
  void TearDown() override {
    // Messages still queued are dispatched first, while the dialog factory and the resources are
    // in place. After that the settings are withdrawn in the reverse order of SetUp, with the
    // library unloaded last.
    pump();
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  // Empties the queue and returns at once; it does not wait for messages that arrive later.
  static void pump() {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
  }
  static std::u16string text(pal::WindowHandle window) {
    // Texts longer than the buffer come back cut, which is ample for the ids, names and messages
    // read here. A count of zero or less becomes an empty string.
    char16_t buffer[128] = {};
    const int32_t n = pal::getWindowText(window, buffer, 128);
    return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  // What a key does to the box: typed at the caret, or a backspace before it; the caret moves on.
  static void type(pal::WindowHandle box, const std::u16string& keys) {
    // Text and caret are read again for each key, because the dialog may have reformatted the box
    // after the one before. With "12" in the box, typing "34" first makes "123", which the dialog
    // turns into "123-" with the caret at 4, and the 4 is then inserted there.
    for (const char16_t key : keys) {
      std::u16string now = text(box);
      // The caret is limited to the text's length, so the insert and the erase below stay inside
      // the string.
      size_t at = std::min<size_t>(caret(box), now.size());
      if (key == u'\b') {
        // A backspace at the start changes nothing, so no change is announced either.
        if (at == 0) continue;
        now.erase(--at, 1);
      } else {
        now.insert(at++, 1, key);
      }
      pal::setWindowText(box, now.c_str());
      pal::sendMessage(box, w::EM_SETSEL_, at, static_cast<int64_t>(at));
      // The change is announced by hand, with the notification code in the high word and the
      // control's id in the low word. It goes last so that the dialog's handler finds the new text
      // and the new caret already in place.
      pal::sendMessage(pal::getParent(box), w::WM_COMMAND_,
                       (static_cast<uint64_t>(w::EN_CHANGE_) << 16) | static_cast<uint64_t>(UIGetMeetingID::kMeetingIdControl),
                       static_cast<int64_t>(box));
    }
  }
  static uint32_t caret(pal::WindowHandle box) {
    uint32_t start = 0, end = 0;
    pal::sendMessage(box, w::EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
    // The end of the selection counts as the caret; the two ends are equal whenever nothing is
    // selected.
    return end;
  }
  static void click(uilib::CDialog& dialog, int32_t id) {
    // Sent rather than posted, so the dialog has handled the button by the time this returns and
    // its state can be checked on the next line.
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(id), 0);
  }
  std::string strings() const { return folder_.file("ui.strings"); }

  // Destroyed with the fixture, which is after TearDown has unloaded the library that was loaded
  // from it.
  tvqtest::TempFolder folder_;
};

TEST_F(LauncherDialogTest, MeetingIdIsFormattedAsTyped) {
  int verified = 0;
  // The callback only counts. It does not close the dialog, which is why the window is still
  // expected to exist after an accepted id.
  UIGetMeetingID dialog(false, [&](UIGetMeetingID&) { ++verified; }, u"Carla");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle box = pal::getDlgItem(dialog.getHandle(), UIGetMeetingID::kMeetingIdControl);
  EXPECT_EQ(text(pal::getDlgItem(dialog.getHandle(), UIGetMeetingID::kNameControl)), u"Carla");
  type(box, u"123");
  EXPECT_EQ(text(box), u"123-");
  EXPECT_EQ(caret(box), 4u);
  type(box, u"x");
  EXPECT_EQ(text(box), u"123-");
  EXPECT_EQ(caret(box), 4u);
  // The backspace leaves "123" in the box and the formatting puts the dash back, so only the caret
  // shows that the key did anything: it now stands before the dash, where a further backspace
  // would take the 3.
  type(box, u"\b");
  EXPECT_EQ(text(box), u"123-");
  EXPECT_EQ(caret(box), 3u);
  // Puts the caret behind the dash again, so the next digits continue the second group.
  pal::sendMessage(box, w::EM_SETSEL_, 4, 4);
  // The digits are now 12345678, shown as "123-456-78", one digit short of a whole id.
  type(box, u"45678");
  // Ten characters are not the full form: the dialog stays and asks nobody.
  click(dialog, w::IDOK_);
  EXPECT_EQ(verified, 0);
  EXPECT_EQ(dialog.getMeetingId(), -1);
  EXPECT_EQ(pal::getFocus(), box);
  type(box, u"90");  // the tenth digit does not fit
  EXPECT_EQ(text(box), u"123-456-789");
  EXPECT_EQ(caret(box), 11u);
  // The name is changed after the dialog was filled with "Carla", so the check on getName shows
  // that the name comes from the box and not from the constructor's argument.
  pal::setWindowText(pal::getDlgItem(dialog.getHandle(), UIGetMeetingID::kNameControl), u"Carla B");
  click(dialog, w::IDOK_);
  EXPECT_EQ(verified, 1);
  EXPECT_EQ(dialog.getMeetingId(), 123456789);
  EXPECT_EQ(dialog.getName(), ZTString(u"Carla B"));
  // The main UI closes it once the launcher answered.
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));
  click(dialog, w::IDCANCEL_);
  // Cancel ends this dialog with 1 and not with IDCANCEL_, unlike the progress dialog below.
  EXPECT_EQ(dialog.getResult(), 1);
}

// An automation agent's configuration fills the name and the id and presses OK once the dialog is
// up; an id that is not a whole one leaves the dialog to the customer.
TEST_F(LauncherDialogTest, AnAgentsConfigurationFillsTheMeetingIdAndPressesOk) {
  // The second case has too few digits: it is still shown grouped, as "123-45", but nothing is
  // verified and the id stays -1.
  const struct {
    const char16_t* sessionId;
    const char16_t* shown;
    int64_t id;
  } cases[] = {{u"123456789", u"123-456-789", 123456789}, {u"12345", u"123-45", -1}};
  for (const auto& c : cases) {
    // The source is a process-wide setting and its lambda refers to the loop's current case, so it
    // must not stay installed beyond this round.
    customerui::setCustomerPresetSource([&c](customerui::CustomerPresets& presets) {
      presets.nickname = u"Agent Carla";
      presets.sessionId = c.sessionId;
      return true;
    });
    int verified = 0;
    UIGetMeetingID dialog(false, [&](UIGetMeetingID&) { ++verified; }, u"Carla");
    const bool made = dialog.createModeless(0, 0);
    // Removed before the assertion, which would otherwise leave the test with the source still
    // set. The presets have been read by now, as the fields are filled although nothing supplies
    // them any longer.
    customerui::setCustomerPresetSource(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(verified, 0) << "OK is pressed once the dialog is up";
    // Delivers the queued press of OK. Until then the count must be zero, so the callback cannot
    // run while the dialog is still being created.
    pump();
    EXPECT_EQ(text(pal::getDlgItem(dialog.getHandle(), UIGetMeetingID::kMeetingIdControl)), c.shown);
    EXPECT_EQ(verified, c.id >= 0 ? 1 : 0);
    EXPECT_EQ(dialog.getMeetingId(), c.id);
    if (c.id >= 0) {
      EXPECT_EQ(dialog.getName(), ZTString(u"Agent Carla"));
    }
    click(dialog, w::IDCANCEL_);
  }
}

// The login refuses an entry with a message and the focus on the field; a good one goes to the
// main UI under a wait box, which the main UI ends.
TEST_F(LauncherDialogTest, LoginChecksItsEntriesBeforeItAsks) {
  std::vector<ZTContainer> asked;
  // The callback needs the dialog but is passed to its constructor, so it goes through this
  // pointer, which is set before anything can press OK.
  UILogin* self = nullptr;
  bool waitedWhileAsked = false;
  UILogin dialog(true, ZTContainer(), [&](const ZTContainer& payload) {
    asked.push_back(payload);
    // Read inside the callback, because that is the only moment to see that the wait box is
    // already up when the main UI is asked. The callback ends it, so waiting() is false again once
    // the click has returned.
    waitedWhileAsked = self->waiting();
    self->closeWaitBox();  // as the main UI does once the launcher answered
  });
  self = &dialog;
  std::vector<std::pair<uint32_t, uint32_t>> messages;
  // Records the string ids of text and heading in place of showing a message, so a refusal needs
  // nobody to dismiss it.
  dialog.setMessageShower([&](pal::WindowHandle, uint32_t text, uint32_t heading) { messages.push_back({text, heading}); });
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle email = pal::getDlgItem(dialog.getHandle(), UILogin::kEmail);
  const pal::WindowHandle password = pal::getDlgItem(dialog.getHandle(), UILogin::kPassword);
  struct Row {
    const char16_t* email;
    const char16_t* password;
    uint32_t text;
    pal::WindowHandle focus;
  };
  // An empty address and one without an @ give the same message and put the focus on the address;
  // a good address with an empty password has its own message and moves the focus to the password.
  // The heading is 38052 in each case. The table holds window handles, so it can be built only
  // after the dialog exists.
  const Row refused[] = {
      {u"", u"secret", 38051, email},
      {u"ann.example.com", u"secret", 38051, email},
      {u"ann@example.com", u"", 38053, password},
  };
  for (const Row& row : refused) {
    // Cleared for each row, so the size of 1 below counts this click alone.
    messages.clear();
    pal::setWindowText(email, row.email);
    pal::setWindowText(password, row.password);
    click(dialog, w::IDOK_);
    ASSERT_EQ(messages.size(), 1u) << pal::utf16ToUtf8(row.email);
    EXPECT_EQ(messages[0], std::make_pair(row.text, 38052u));
    EXPECT_EQ(pal::getFocus(), row.focus);
  }
  EXPECT_TRUE(asked.empty());
  pal::setWindowText(email, u"ann@example.com");
  pal::setWindowText(password, u"secret");
  click(dialog, w::IDOK_);
  // Exactly one request in total: the refused entries before it added none.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(waitedWhileAsked);
  EXPECT_FALSE(dialog.waiting());
  ZTString given, secret;
  asked[0].getString(u"Email", given);
  asked[0].getString(u"Password", secret);
  EXPECT_EQ(given, ZTString(u"ann@example.com"));
  EXPECT_EQ(secret, ZTString(u"secret"));
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));
  click(dialog, w::IDCANCEL_);
  EXPECT_EQ(dialog.getResult(), 1);
}

// An automation agent's account fills the login and presses OK; the log names the address and
// never the password.
TEST_F(LauncherDialogTest, AnAgentsAccountFillsTheLoginAndPressesOk) {
  zttest::LogCaptureScope log;
  // Process-wide like the preset source above, and likewise removed right after creation, ahead of
  // the assertion.
  customerui::setUnattendedSetupPresetSource([](customerui::UnattendedSetupPresets& presets) {
    presets.expertEmail = u"rep@example.com";
    presets.expertPassword = u"Zq9-secret";
    return true;
  });
  std::vector<ZTContainer> asked;
  UILogin* self = nullptr;
  UILogin dialog(true, ZTContainer(), [&](const ZTContainer& payload) {
    asked.push_back(payload);
    // Ends the wait box that OK put up, in the launcher's place.
    self->closeWaitBox();
  });
  self = &dialog;
  const bool made = dialog.createModeless(0, 0);
  customerui::setUnattendedSetupPresetSource(nullptr);
  ASSERT_TRUE(made);
  EXPECT_TRUE(asked.empty()) << "OK is pressed once the dialog is up";
  // The press of OK is queued during creation and arrives only here, so the request must not exist
  // before this call.
  pump();
  ASSERT_EQ(asked.size(), 1u);
  ZTString given, secret;
  asked[0].getString(u"Email", given);
  asked[0].getString(u"Password", secret);
  EXPECT_EQ(given, ZTString(u"rep@example.com"));
  EXPECT_EQ(secret, ZTString(u"Zq9-secret"));
  EXPECT_TRUE(log.capture->contains(u"UILogin::onInitialize(): Retrieved QBN Configuration for rep@example.com"));
  EXPECT_FALSE(log.capture->contains(u"Zq9-secret"));
  click(dialog, w::IDCANCEL_);
}

TEST_F(LauncherDialogTest, LoginWithAKnownAddressAsksOnlyForThePassword) {
  ZTContainer payload;
  payload.setString(u"Email", u"ann@example.com");
  // No callback is needed, as this test never presses OK.
  UILogin dialog(true, payload, nullptr);
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle email = pal::getDlgItem(dialog.getHandle(), UILogin::kEmail);
  EXPECT_EQ(text(email), u"ann@example.com");
  // Goes straight to the edit control, as a typed key would, and must leave the address unchanged.
  // The check on the text therefore covers the control itself and not just the focus, which starts
  // on the password.
  pal::sendMessage(email, w::WM_CHAR_, u'x', 0);
  EXPECT_EQ(text(email), u"ann@example.com");
  EXPECT_EQ(pal::getFocus(), pal::getDlgItem(dialog.getHandle(), UILogin::kPassword));
  // With the address known, the kTabStop control must have lost its tab-stop style, so the Tab key
  // passes over it.
  const intptr_t style = pal::getWindowLongPtr(pal::getDlgItem(dialog.getHandle(), UILogin::kTabStop), w::GWL_STYLE_);
  EXPECT_EQ(style & intptr_t(w::WS_TABSTOP_), 0);
  click(dialog, w::IDCANCEL_);
}

TEST_F(LauncherDialogTest, CountDownEndsWithThreeAfterItsSeconds) {
  TimedDialog dialog(17100, 0);
  dialog.setSeconds(20);
  dialog.setFormat(u"Access is granted in %d seconds.");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle message = pal::getDlgItem(dialog.getHandle(), TimedDialog::kTextControl);
  EXPECT_EQ(text(message), u"Access is granted in 20 seconds.");
  // The ticks are sent by hand, so the test does not wait twenty real seconds. Each one takes a
  // second off and rewrites the text, from 20 down to 0.
  for (int tick = 0; tick < 20; ++tick) pal::sendMessage(dialog.getHandle(), w::WM_TIMER_, TimedDialog::kTimer, 0);
  EXPECT_EQ(dialog.seconds(), 0);
  EXPECT_EQ(text(message), u"Access is granted in 0 seconds.");
  EXPECT_TRUE(pal::isWindow(dialog.getHandle()));
  // Reaching 0 does not end the dialog: the customer still sees "0 seconds", and the tick after
  // that, the twenty-first, closes it with kTimedOut.
  pal::sendMessage(dialog.getHandle(), w::WM_TIMER_, TimedDialog::kTimer, 0);
  EXPECT_EQ(dialog.getResult(), TimedDialog::kTimedOut);
}

TEST_F(LauncherDialogTest, CountDownEndsEarlierWithTheButtonPressed) {
  TimedDialog dialog(17100, 0);
  dialog.setSeconds(20);
  dialog.setFormat(u"%d");
  ASSERT_TRUE(dialog.createModeless(0, 0));
  pal::sendMessage(dialog.getHandle(), w::WM_TIMER_, TimedDialog::kTimer, 0);
  // The result is the id of the pressed button, and the count stays where the single tick left it,
  // at 19.
  click(dialog, 7);
  EXPECT_EQ(dialog.getResult(), 7);
  EXPECT_EQ(dialog.seconds(), 19);
}

TEST_F(LauncherDialogTest, ProgressIsClampedToItsRange) {
  DownloadProgressDialog dialog;
  ASSERT_TRUE(dialog.createModeless(0, 0));
  const pal::WindowHandle bar = pal::getDlgItem(dialog.getHandle(), DownloadProgressDialog::kBar);
  // Values outside 0 to 100 are drawn to the nearer end, so -5 shows 0 and 150 shows 100. The rows
  // also go down again, so progress may fall as well as rise.
  const std::pair<int32_t, int32_t> rows[] = {{40, 40}, {-5, 0}, {150, 100}, {100, 100}, {0, 0}};
  for (const auto& [given, shown] : rows) {
    dialog.setProgress(given);
    // Handles whatever setProgress may have queued before the bar's own position is compared with
    // the dialog's value.
    pump();
    EXPECT_EQ(dialog.progress(), shown) << given;
    EXPECT_EQ(pal::sendMessage(bar, w::PBM_GETPOS_, 0, 0), shown) << given;
  }
  click(dialog, w::IDCANCEL_);
  EXPECT_EQ(dialog.getResult(), w::IDCANCEL_);
}

TEST(LauncherGoldenTest, MeetingIdDialogLooksAsItsGoldenImage) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  // Holds a text of its own until the scene calls back, so a scene that never showed its windows
  // cannot pass as a matching picture.
  std::string verdict = "not shown";
  EXPECT_TRUE(test::showMeetingIdScene([&](const std::vector<pal::WindowHandle>& windows) {
    verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), "launcher-meeting-id",
                                             TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
  }));
  stage.close();
  EXPECT_EQ(verdict, "");
}

// The login with its forgotten-password link drawn as a link (underlined, in the link colour).
TEST(LauncherGoldenTest, LoginDialogWithItsLinkLooksAsItsGoldenImage) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  // Without a callback, as the dialog is only drawn and OK is never pressed.
  UILogin login(true, ZTContainer(), nullptr);
  ASSERT_TRUE(login.createModeless(0, 0));
  test::LauncherStage::pump();
  // Paints the dialog and its child controls at once, so the picture taken next does not depend on
  // paint messages still to come.
  uilib::redrawWindow(login.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  const std::string verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed({login.getHandle()}),
                                                             "launcher-login", TVQ_CUSTOMERUI_LAUNCHER_DATA,
                                                             stage.strings(), true);
  // The picture has been compared by now. The dialog is closed before the stage it was opened on,
  // and the verdict is checked only after both are gone.
  login.closeWithResult(1);
  stage.close();
  EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace UICustomerLauncher
