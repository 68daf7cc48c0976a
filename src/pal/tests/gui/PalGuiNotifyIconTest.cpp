/*
 * Adds, changes and deletes tray icons through shellNotifyIcon and checks the stored records and
 * the callbacks the owner window gets. The fixture makes an owner on the test thread and fills one
 * NotifyIconData with id 7, which the tests alter and pass on. An event raised by act travels from
 * a second thread to ownerProc, which stores it in the global gGot for the test to read. The test
 * thread has to pump messages in the meantime, since the owner belongs to it.
 */
#include "pal/gui/PalGuiNotifyIcon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

constexpr uint32_t kTrayMessage = 0x8458;

struct Got {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  bool sent = false;
};
// Keeps just the latest callback, so a test reads it before it acts again. SetUp clears it, so
// nothing carries over from the test before.
Got gGot;

int64_t ownerProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == kTrayMessage) {
    gGot = {message, wParam, lParam, inSendMessage()};
    replyMessage(33);  // the shell need not wait while the owner goes on
    // Differs from the reply above so that a test can tell which one the sender got: act must
    // answer 33, not 44.
    return 44;
  }
  return defWindowProc(window, message, wParam, lParam);
}

struct GuiNotifyIconTest : ::testing::Test {
  void SetUp() override {
    // The class stays registered for the whole process while SetUp runs for each test, so a static
    // registers it once and remembers the result.
    static const bool registered = [] {
      WindowClassInfo info;
      info.name = u"PalGuiNotifyIconTest";
      info.procedure = &ownerProc;
      return registerClass(info);
    }();
    ASSERT_TRUE(registered);
    CreateWindowArgs args;
    args.className = u"PalGuiNotifyIconTest";
    owner = createWindowEx(args);
    data.window = owner;
    data.id = 7;
    data.flags = win32::NIF_MESSAGE_ | win32::NIF_ICON_ | win32::NIF_TIP_;
    data.callbackMessage = kTrayMessage;
    data.icon = 0x1234;
    gGot = Got{};
  }
  void TearDown() override {
    // The result is ignored because some tests have already deleted the icon. Other tests leave it
    // in place for this call to remove.
    shellNotifyIcon(win32::NIM_DELETE_, data);
    destroyWindow(owner);
  }
  void tip(const std::u16string& text) {
    // Clearing first keeps the tail of a longer, earlier tip from showing behind a shorter one.
    // The copy stops at 127 units, which leaves the terminator in place for a longer text.
    std::fill(std::begin(data.tip), std::end(data.tip), u'\0');
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 127), data.tip);
  }
  // Acts on the icon from another thread, as the shell would; answers the owner's answer.
  int64_t act(uint32_t event, Point anchor) {
    int64_t answer = -1;
    std::atomic<bool> done{false};
    std::thread shell([&] {
      EXPECT_TRUE(notifyIconEvent(owner, 7, event, anchor, &answer));
      done = true;
    });
    Message m;
    // The sender waits for an answer that the owner's thread has to give, so joining at once would
    // leave both threads waiting for each other.
    while (!done) {
      while (peekMessage(m)) dispatchMessage(m);
      std::this_thread::yield();
    }
    // The answer is a plain variable written by the other thread; the join makes it visible here
    // before it is returned.
    shell.join();
    return answer;
  }
  WindowHandle owner = 0;
  NotifyIconData data;
};

TEST_F(GuiNotifyIconTest, AddModifyDeleteKeepTheRecord) {
  tip(u"Remote support");
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_MODIFY_, data)) << "not added yet";
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, data));
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_ADD_, data)) << "added once";
  NotifyIconRecord r;
  ASSERT_TRUE(notifyIconRecord(owner, 7, r));
  EXPECT_EQ(r.callbackMessage, kTrayMessage);
  EXPECT_EQ(r.icon, 0x1234u);
  EXPECT_EQ(r.tip, u"Remote support");
  NotifyIconData change = data;
  // The flags say which fields count. The tip is changed below as well, but without its flag the
  // record must keep the old text.
  change.flags = win32::NIF_ICON_;
  change.icon = 0x99;
  tip(u"ignored without NIF_TIP");
  std::copy(std::begin(data.tip), std::end(data.tip), change.tip);
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_MODIFY_, change));
  ASSERT_TRUE(notifyIconRecord(owner, 7, r));
  EXPECT_EQ(r.icon, 0x99u);
  EXPECT_EQ(r.tip, u"Remote support");
  EXPECT_EQ(notifyIcons().size(), 1u);
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_DELETE_, data));
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_DELETE_, data)) << "deleted once";
  EXPECT_FALSE(notifyIconRecord(owner, 7, r));
  NotifyIconData orphan = data;
  orphan.window = owner + 12345;
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_ADD_, orphan)) << "no such window";
  orphan = data;
  orphan.size = 500;
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_ADD_, orphan)) << "a record size of neither generation";
}

TEST_F(GuiNotifyIconTest, DestroyingTheOwnerRemovesItsIcons) {
  CreateWindowArgs args;
  args.className = u"PalGuiNotifyIconTest";
  const WindowHandle doomed = createWindowEx(args);
  ASSERT_NE(doomed, 0u);
  NotifyIconData first = data;
  first.window = doomed;
  NotifyIconData second = first;
  // The same window may own several icons as long as their ids differ; both must go with it.
  second.id = 8;
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, first));
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, second));
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, data));
  destroyWindow(doomed);
  NotifyIconRecord r;
  EXPECT_FALSE(notifyIconRecord(doomed, 7, r));
  EXPECT_FALSE(notifyIconRecord(doomed, 8, r));
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_MODIFY_, second)) << "nothing left to change";
  EXPECT_FALSE(notifyIconEvent(doomed, 7, win32::NIN_SELECT_, Point{}));
  for (const NotifyIconRecord& left : notifyIcons()) EXPECT_NE(left.window, doomed);
  EXPECT_TRUE(notifyIconRecord(owner, 7, r)) << "a living owner keeps its icon";
}

TEST_F(GuiNotifyIconTest, TheTipIsCutToWhatTheRecordSizeAllows) {
  const std::u16string longTip(200, u'x');
  // The larger record keeps 127 of the 200 characters, the first-generation one 63: one less than
  // 128 and 64, for the terminator.
  for (const auto& [size, kept] : {std::pair{win32::kNotifyIconDataSize_, 127u}, std::pair{win32::kNotifyIconDataSizeV1_, 63u}}) {
    data.size = size;
    tip(longTip);
    ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, data));
    NotifyIconRecord r;
    ASSERT_TRUE(notifyIconRecord(owner, 7, r));
    EXPECT_EQ(r.tip.size(), kept) << size;
    data.version = win32::NOTIFYICON_VERSION_;
    EXPECT_EQ(shellNotifyIcon(win32::NIM_SETVERSION_, data), size == win32::kNotifyIconDataSize_)
        << "a first-generation record has no version";
    ASSERT_TRUE(shellNotifyIcon(win32::NIM_DELETE_, data));
  }
}

TEST_F(GuiNotifyIconTest, EventsReachTheOwnerAsTheVersionShapesThem) {
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_ADD_, data));
  EXPECT_EQ(act(win32::WM_RBUTTONUP_, Point{500, 700}), 33) << "the owner's early reply";
  EXPECT_TRUE(gGot.sent);
  EXPECT_EQ(gGot.wParam, 7u);
  EXPECT_EQ(gGot.lParam, win32::WM_RBUTTONUP_);
  EXPECT_EQ(act(win32::WM_CONTEXTMENU_, Point{500, 700}), 33);
  EXPECT_EQ(gGot.wParam, 7u) << "version 0: always the id";
  data.version = win32::NOTIFYICON_VERSION_;
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_SETVERSION_, data));
  act(win32::WM_CONTEXTMENU_, Point{500, 700});
  // The x coordinate fills the low 16 bits and y the next 16. The left-button event further down
  // still carries the id under this version.
  EXPECT_EQ(gGot.wParam, 500u | (700u << 16)) << "version 3: the anchor for a menu request";
  EXPECT_EQ(gGot.lParam, win32::WM_CONTEXTMENU_);
  act(win32::WM_LBUTTONUP_, Point{500, 700});
  EXPECT_EQ(gGot.wParam, 7u);
  data.version = win32::NOTIFYICON_VERSION_4_;
  ASSERT_TRUE(shellNotifyIcon(win32::NIM_SETVERSION_, data));
  act(win32::WM_LBUTTONUP_, Point{3, 4});
  EXPECT_EQ(gGot.wParam, 3u | (4u << 16));
  // Version 4 moves the anchor to wParam for a button event too, so the id 7 goes above the event
  // code in lParam: 0x0202 becomes 0x70202.
  EXPECT_EQ(gGot.lParam, static_cast<int64_t>(win32::WM_LBUTTONUP_ | (7u << 16)));
  data.version = 2;
  EXPECT_FALSE(shellNotifyIcon(win32::NIM_SETVERSION_, data));
  EXPECT_FALSE(notifyIconEvent(owner, 8, win32::WM_LBUTTONUP_, Point{}));
}

}  // namespace
}  // namespace pal
