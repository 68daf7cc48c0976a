// The proxy-credentials prompt over the product's resource bundle on the headless display: the
// schemes it knows, what it starts with and hands back, its idle limit on a clock of the test's
// own, a cancel from another thread while it runs modally, and how it looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "customerui/launcher/AuthenticationDialog.h"
#include "customerui/launcher/BaseUI.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "uilib/tests/UilibGolden.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;
using Dlg = CAuthenticationDialog;

using test::setLauncherIds;

class AuthenticationDialogTest : public ::testing::Test {
 protected:
  using Script = std::function<void(uilib::CDialog& dialog)>;

  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    Dlg& dialog = adapter_.dialog();
    setLauncherIds(dialog);
    dialog.setTitleSuffix(u"Carla's Help");
    dialog.setAccountReader([] { return Dlg::Account{u"carla", u"OFFICE"}; });
    // The idle timer on the test's clock: due at now + ms, fired by advance.
    dialog.setTimer([this](pal::WindowHandle window, uint64_t, uint32_t ms) { timerWindow_ = window, due_ = now_ + ms; },
                    [this](pal::WindowHandle, uint64_t) { due_ = -1; });
    // Shown modeless so that the script can act on it; ended by the script.
    dialog.setRunner([this](uilib::CDialog& prompt, pal::WindowHandle parent) {
      ++shown_;
      if (!prompt.createModeless(parent, 0)) return 0;
      if (script_) script_(prompt);
      test::LauncherStage::pump();
      return prompt.getResult();
    });
  }
  void TearDown() override { stage_.close(); }

  void advance(int64_t ms) {
    now_ += ms;
    if (due_ >= 0 && now_ >= due_) pal::sendMessage(timerWindow_, w::WM_TIMER_, Dlg::kIdleTimer, 0);
  }
  static std::u16string text(pal::WindowHandle window) {
    char16_t buffer[256] = {};
    const int32_t n = pal::getWindowText(window, buffer, 256);
    return std::u16string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  static pal::WindowHandle item(uilib::CDialog& dialog, int32_t id) { return pal::getDlgItem(dialog.getHandle(), id); }
  static void clickBox(uilib::CDialog& dialog, int32_t id) { pal::sendMessage(item(dialog, id), w::BM_CLICK_, 0, 0); }
  static void press(uilib::CDialog& dialog, int32_t id) {
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(id), 0);
  }
  ZTResult ask(const ZTString& scheme, const ZTString& proxy) {
    user_ = password_ = domain_ = ZTString();  // as a request from the comm process arrives
    save_ = false;
    return adapter_.acquireCredentials(scheme, proxy, user_, password_, domain_, save_);
  }

  test::LauncherStage stage_;
  CAuthenticationServiceAdapter adapter_;
  Script script_;
  int shown_ = 0;
  int64_t now_ = 0;
  int64_t due_ = -1;
  pal::WindowHandle timerWindow_ = 0;
  ZTString user_, password_, domain_;
  bool save_ = false;
};

TEST_F(AuthenticationDialogTest, BasicInAnyCaseAsksAndHandsBackTheAnswers) {
  for (const char16_t* scheme : {u"basic", u"Basic", u"BASIC"}) {
    const bool first = shown_ == 0;
    script_ = [&](uilib::CDialog& dialog) {
      EXPECT_EQ(text(dialog.getHandle()), u"Proxy authentication - Carla's Help");
      EXPECT_EQ(text(item(dialog, 2000)), u"Authentication required for internet access.\n(Proxy proxy.example:3128)");
      // The logged-on user first, then the name given last.
      EXPECT_EQ(text(item(dialog, 2002)), first ? u"carla" : u"ann");
      EXPECT_EQ(text(item(dialog, 2001)), u"");
      EXPECT_EQ(item(dialog, 2005), 0);  // Basic has no domain
      // The save box starts checked (the answer below), so the second one is usable.
      EXPECT_TRUE(pal::isWindowEnabled(item(dialog, 2004)));
      pal::setWindowText(item(dialog, 2002), u"ann");
      pal::setWindowText(item(dialog, 2001), u"s3cret");
      press(dialog, w::IDOK_);
    };
    EXPECT_EQ(ask(scheme, u"proxy.example:3128").getCode(), ZTError::eNoError) << pal::utf16ToUtf8(scheme);
    EXPECT_EQ(user_, ZTString(u"ann"));
    EXPECT_EQ(password_, ZTString(u"s3cret"));
    EXPECT_TRUE(save_);
  }
  EXPECT_EQ(shown_, 3);
}

TEST_F(AuthenticationDialogTest, SaveBoxTogglesAndTheSecondBoxFollowsIt) {
  struct Row {
    int clicks;
    bool save;
  };
  for (const Row& row : {Row{0, true}, Row{1, false}, Row{2, true}}) {
    script_ = [&](uilib::CDialog& dialog) {
      for (int i = 0; i < row.clicks; ++i) clickBox(dialog, 2003);
      EXPECT_EQ(pal::isWindowEnabled(item(dialog, 2004)), row.save) << row.clicks;
      clickBox(dialog, 2004);  // the second box has no answer of its own
      press(dialog, w::IDOK_);
    };
    EXPECT_EQ(ask(u"Basic", u"p").getCode(), ZTError::eNoError);
    EXPECT_EQ(save_, row.save) << row.clicks;
  }
}

TEST_F(AuthenticationDialogTest, OtherSchemesAndAMissingTemplateAnswerCancelledWithoutADialog) {
  for (const char16_t* scheme : {u"Digest", u"Negotiate", u"", u"Basic2"})
    EXPECT_EQ(ask(scheme, u"proxy.example:3128").getCode(), ZTError::eUserCanceled) << pal::utf16ToUtf8(scheme);
  adapter_.dialog().setId(Dlg::kNtlmTemplate, 0);
  EXPECT_EQ(ask(u"NTLM", u"").getCode(), ZTError::eUserCanceled);
  EXPECT_EQ(shown_, 0);
}

TEST_F(AuthenticationDialogTest, CancelButtonAnswersCancelledAndLeavesTheOutputsAlone) {
  script_ = [&](uilib::CDialog& dialog) {
    pal::setWindowText(item(dialog, 2001), u"typed");
    press(dialog, w::IDCANCEL_);
  };
  EXPECT_EQ(ask(u"Basic", u"p").getCode(), ZTError::eUserCanceled);
  EXPECT_EQ(password_, ZTString());
  EXPECT_EQ(user_, ZTString());
}

// 285 s without input cancel; a character typed starts the count again.
TEST_F(AuthenticationDialogTest, IdleDialogIsCancelledAndTypingRestartsTheCount) {
  bool openAfterTyping = false;
  bool openBeforeLimit = false;
  script_ = [&](uilib::CDialog& dialog) {
    advance(284000);
    openBeforeLimit = pal::isWindow(dialog.getHandle());
    pal::sendMessage(item(dialog, 2002), w::WM_CHAR_, u'x', 0);  // at 284 s
    advance(284000);
    openAfterTyping = pal::isWindow(dialog.getHandle());
    pal::sendMessage(dialog.getHandle(), w::WM_KEYDOWN_, 'A', 0);  // at 568 s
    advance(284999);
    EXPECT_TRUE(pal::isWindow(dialog.getHandle()));
    advance(1);
  };
  EXPECT_EQ(ask(u"Basic", u"p").getCode(), ZTError::eUserCanceled);
  EXPECT_TRUE(openBeforeLimit);
  EXPECT_TRUE(openAfterTyping);
  EXPECT_EQ(due_, -1);  // stopped
}

TEST_F(AuthenticationDialogTest, NtlmFillsTheSessionDomainAndKeepsNameAndDomainNotThePassword) {
  script_ = [&](uilib::CDialog& dialog) {
    EXPECT_EQ(text(item(dialog, 2000)), u"Authentication required for internet access.");  // no proxy line
    EXPECT_EQ(text(item(dialog, 2002)), u"carla");
    EXPECT_EQ(text(item(dialog, 2005)), u"OFFICE");
    pal::setWindowText(item(dialog, 2002), u"ann");
    pal::setWindowText(item(dialog, 2001), u"pw");
    pal::setWindowText(item(dialog, 2005), u"SALES");
    press(dialog, w::IDOK_);
  };
  ASSERT_EQ(ask(u"ntlm", u"").getCode(), ZTError::eNoError);
  EXPECT_EQ(user_, ZTString(u"ann"));
  EXPECT_EQ(domain_, ZTString(u"SALES"));
  EXPECT_EQ(password_, ZTString(u"pw"));
  script_ = [&](uilib::CDialog& dialog) {
    EXPECT_EQ(text(item(dialog, 2002)), u"ann");
    EXPECT_EQ(text(item(dialog, 2005)), u"SALES");
    EXPECT_EQ(text(item(dialog, 2001)), u"");
    press(dialog, w::IDCANCEL_);
  };
  EXPECT_EQ(ask(u"NTLM", u"").getCode(), ZTError::eUserCanceled);
}

// The network layer's cancel comes on another thread while the dialog runs modally.
TEST_F(AuthenticationDialogTest, CancelFromAnotherThreadEndsTheModalDialog) {
  adapter_.dialog().setRunner([](uilib::CDialog& prompt, pal::WindowHandle parent) { return prompt.runModal(parent); });
  EXPECT_EQ(adapter_.cancel().getCode(), ZTError::eNoError);  // none open: nothing
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    while (!stop && !adapter_.dialog().window()) std::this_thread::yield();
    adapter_.cancelAcquisition();
  });
  EXPECT_EQ(ask(u"Basic", u"p").getCode(), ZTError::eUserCanceled);
  stop = true;
  canceller.join();
  EXPECT_EQ(adapter_.dialog().window(), 0);
  EXPECT_EQ(adapter_.lastOperation(), 300);
}

TEST_F(AuthenticationDialogTest, BasicAndNtlmDialogsLookAsTheirGoldenImages) {
  for (const auto& [scheme, golden] : {std::pair{u"Basic", "launcher-proxy-basic"}, std::pair{u"NTLM", "launcher-proxy-ntlm"}}) {
    std::string verdict = "not shown";
    EXPECT_TRUE(test::showProxyScene(scheme, [&](const std::vector<pal::WindowHandle>& windows) {
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), golden,
                                               TVQ_CUSTOMERUI_LAUNCHER_DATA, stage_.strings(), true);
    }));
    EXPECT_EQ(verdict, "") << golden;
  }
}

// The launcher's window sets the prompt up when it is made: its ids, itself as the owner and the
// product title in the caption; without network services it still comes up.
TEST(LauncherAuthenticationTest, TheBaseWindowPreparesThePrompt) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  {
    BaseUI base;
    ASSERT_TRUE(base.create());
    Dlg& dialog = base.authentication()->dialog();
    const std::pair<Dlg::Id, int32_t> ids[] = {{Dlg::kBasicTemplate, 230}, {Dlg::kNtlmTemplate, 231}, {Dlg::kUserName, 2002},
                                               {Dlg::kPassword, 2001},      {Dlg::kDomain, 2005},       {Dlg::kSave, 2003},
                                               {Dlg::kSecond, 2004},        {Dlg::kMessage, 2000},      {Dlg::kIcon, 101},
                                               {Dlg::kNtlmTarget, 0},       {Dlg::kBasicTarget, 0}};
    for (const auto& [which, value] : ids) EXPECT_EQ(dialog.id(which), value) << which;
    pal::WindowHandle owner = 0;
    std::u16string caption;
    dialog.setRunner([&](uilib::CDialog& prompt, pal::WindowHandle parent) {
      owner = parent;
      if (!prompt.createModeless(0, 0)) return 0;
      char16_t buffer[256] = {};
      caption.assign(buffer, static_cast<size_t>(std::max(pal::getWindowText(prompt.getHandle(), buffer, 256), 0)));
      prompt.closeWithResult(w::IDCANCEL_);
      return prompt.getResult();
    });
    ZTString user, password, domain;
    bool save = false;
    EXPECT_EQ(base.authentication()->getUserInfoEvent(u"Basic", u"", user, password, domain, save).getCode(),
              ZTError::eUserCanceled);
    EXPECT_EQ(owner, base.window());
    ZTString title = resourceText(193);
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(caption, std::u16string(u"Proxy authentication - ") + title.c_str());
    base.quit();
    base.run();
  }
  stage.close();
}

}  // namespace
}  // namespace UICustomerLauncher
