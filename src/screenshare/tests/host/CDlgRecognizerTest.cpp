// The logon automation on fake window trees: which dialog each recognizer knows, what filling a
// logon dialog sends, and the answers of the whole sequence.
#include "screenshare/host/CDlgRecognizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace logontest {

struct FakeWindow {
  ZTString className;
  uint32_t style = IZTLogonWindows::kVisibleStyle;
  int32_t id = 0;
  uint64_t parent = 0;
  std::vector<uint64_t> children;
  bool enabled = true;
  ZTString text;
};

// A window tree; commands are recorded and may change the tree (a message box after OK).
class FakeWindows : public IZTLogonWindows {
 public:
  Window add(Window parent, const char16_t* cls, int32_t id = 0, uint32_t extraStyle = 0) {
    const Window w = next_++;
    windows_[w] = {cls, kVisibleStyle | extraStyle, id, parent, {}, true, {}};
    if (parent) windows_[parent].children.push_back(w);
    return w;
  }
  void remove(Window w) {
    for (Window c : windows_[w].children) remove(c);
    auto& siblings = windows_[windows_[w].parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    windows_.erase(w);
    if (foreground_ == w) foreground_ = 0;
  }
  FakeWindow& at(Window w) { return windows_[w]; }

  bool onLogonDesktop() override { return logon; }
  Window foreground() override { return foreground_; }
  Window parent(Window w) override { return windows_.count(w) ? windows_[w].parent : 0; }
  std::vector<Window> children(Window w) override { return windows_.count(w) ? windows_[w].children : std::vector<Window>{}; }
  ZTString className(Window w) override { return windows_.count(w) ? windows_[w].className : ZTString(); }
  uint32_t style(Window w) override { return windows_.count(w) ? windows_[w].style : 0; }
  int32_t controlId(Window w) override { return windows_.count(w) ? windows_[w].id : 0; }
  bool exists(Window w) override { return windows_.count(w) != 0; }
  bool isEnabled(Window w) override { return windows_.count(w) && windows_[w].enabled; }
  void enable(Window w, bool on) override { windows_[w].enabled = on; }
  bool setText(Window w, const ZTString& text) override {
    windows_[w].text = text;
    return true;
  }
  int32_t selectString(Window, const ZTString& text) override {
    log.push_back("select " + std::string(text.c_str(), text.c_str() + text.length()));
    return text == ZTString(u"NOWHERE") ? -1 : 0;
  }
  int32_t command(Window dialog, int32_t id) override {
    log.push_back("command " + std::to_string(id));
    if (onCommand) onCommand(dialog, id);
    return 0;
  }
  void focusAndClick(Window) override { log.push_back("click"); }
  void typeReturn() override { log.push_back("return"); }
  bool sendCtrlAltDel() override {
    log.push_back("ctrl-alt-del");
    if (onCtrlAltDel) onCtrlAltDel();
    return true;
  }
  void settle() override {}

  bool logon = true;
  Window foreground_ = 0;
  std::vector<std::string> log;
  std::function<void(Window, int32_t)> onCommand;
  std::function<void()> onCtrlAltDel;

 private:
  std::map<Window, FakeWindow> windows_;
  Window next_ = 0x100;
};

struct LogonDialog {
  uint64_t dialog, domain, user, password;
};

LogonDialog logonDialog(FakeWindows& w) {
  LogonDialog d{};
  d.dialog = w.add(0, u"#32770");
  w.add(d.dialog, u"Static", 1506);
  d.user = w.add(d.dialog, u"Edit", 1502);
  d.password = w.add(d.dialog, u"Edit", 1503, IZTLogonWindows::kPasswordStyle);
  d.domain = w.add(d.dialog, u"ComboBox", 1504);
  w.add(d.dialog, u"Button", 1);
  w.add(d.dialog, u"Button", 2);
  w.foreground_ = d.dialog;
  return d;
}

uint64_t messageBox(FakeWindows& w, bool withButton = true) {
  const uint64_t box = w.add(0, u"#32770");
  w.add(box, u"Static", -1);
  w.add(box, u"Button", 9, 0);
  w.at(w.children(box).back()).style = 0;  // hidden
  if (withButton) w.add(box, u"Button", 1);
  w.foreground_ = box;
  return box;
}

}  // namespace logontest

using namespace logontest;

TEST(CDlgRecognizerTest, EachRecognizerKnowsItsDialog) {
  FakeWindows w;
  messageBox(w);
  EXPECT_TRUE(MessageDlgRecognizer(w).match());
  EXPECT_FALSE(CtrlAltDelDlgRecognizer(w).match()) << "a visible button";
  EXPECT_FALSE(WinLogonDlgRecognizer(w).match());
  FakeWindows c;
  messageBox(c, false);
  EXPECT_TRUE(CtrlAltDelDlgRecognizer(c).match());
  EXPECT_FALSE(MessageDlgRecognizer(c).match());
  FakeWindows l;
  const LogonDialog d = logonDialog(l);
  EXPECT_TRUE(WinLogonDlgRecognizer(l).match());
  EXPECT_TRUE(GenericLogonDlgRecognizer(l).match());
  EXPECT_EQ(ZTLogonDesktop(l).isLogonDialogShown().getCode(), ZTStatus::eYes);
  l.add(d.dialog, u"Button", 4711);
  EXPECT_FALSE(WinLogonDlgRecognizer(l).match()) << "an extra control no template describes";
  EXPECT_TRUE(GenericLogonDlgRecognizer(l).match());
  l.logon = false;
  EXPECT_FALSE(GenericLogonDlgRecognizer(l).match()) << "not on the logon desktop: no walk";
}

TEST(CDlgRecognizerTest, CtrlAltDelThenTheLogonDialogInOneCall) {
  FakeWindows w;
  const uint64_t screen = messageBox(w, false);
  LogonDialog d{};
  w.onCtrlAltDel = [&] {
    w.remove(screen);
    d = logonDialog(w);
  };
  EXPECT_EQ(ZTLogonDesktop(w).injectPassword(u"corp", u"alice", u"secret").getCode(), ZTError::eNoError);
  EXPECT_EQ(w.log, (std::vector<std::string>{"ctrl-alt-del", "select CORP", "command 1"}));
  EXPECT_EQ(w.at(d.user).text, ZTString(u"alice"));
  EXPECT_TRUE(w.at(d.password).text.empty()) << "the password does not stay in the control";
  EXPECT_TRUE(w.at(d.domain).enabled && w.at(d.user).enabled && w.at(d.password).enabled);
}

TEST(CDlgRecognizerTest, AWrongPasswordsMessageBoxAnswersNotFound) {
  FakeWindows w;
  const LogonDialog d = logonDialog(w);
  w.onCommand = [&](uint64_t, int32_t id) {
    if (id == 1) messageBox(w);
  };
  ZTResult r = ZTLogonDesktop(w).injectPassword(u"", u"alice", u"wrong");
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_EQ(w.log, (std::vector<std::string>{"command 1"})) << "an empty domain leaves the box alone";
  EXPECT_TRUE(w.at(d.password).text.empty());
}

TEST(CDlgRecognizerTest, TheFastUserSwitchingScreenTakesOnlyThePassword) {
  FakeWindows w;
  const uint64_t host = w.add(0, u"NativeHWNDHost");
  const uint64_t ui = w.add(host, u"DirectUIHWND");
  const uint64_t sink = w.add(ui, u"CtrlNotifySink");
  w.add(sink, u"Edit", 0, IZTLogonWindows::kPasswordStyle);
  w.foreground_ = host;
  EXPECT_EQ(ZTLogonDesktop(w).isWelcomeScreenShown().getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTLogonDesktop(w).injectPassword(u"", u"alice", u"secret").getCode(), ZTError::eIncomplete);
  EXPECT_EQ(w.log, (std::vector<std::string>{"click", "return"}));
}

TEST(CDlgRecognizerTest, AnUnknownScreenAnswersUnexpected) {
  FakeWindows w;
  const uint64_t top = w.add(0, u"SomethingElse");
  w.add(top, u"Edit", 5);
  w.foreground_ = top;
  EXPECT_EQ(ZTLogonDesktop(w).injectPassword(u"", u"alice", u"secret").getCode(), ZTError::eUnexpected);
  EXPECT_EQ(ZTLogonDesktop(w).isLogonDialogShown().getCode(), ZTStatus::eNo);
  FakeWindows p;
  const uint64_t dialog = p.add(0, u"#32770");
  p.add(dialog, u"Edit", 7, IZTLogonWindows::kPasswordStyle);
  p.add(dialog, u"Button", 1);
  p.add(dialog, u"Button", 77);
  p.foreground_ = dialog;
  EXPECT_EQ(ZTLogonDesktop(p).injectPassword(u"", u"", u"secret").getCode(), ZTError::eIncomplete)
      << "only a password edit and OK";
}
