/*
 * Checks call-window-procedure hooks, early replies to sent messages, and class and window icons.
 * The hook functions log what they see in tSeen or put another procedure on a window, then pass
 * the call on with their own handle. Logs and hook handles are thread-local, because a hook runs
 * on the thread that owns the window. Pumper supplies a second thread with its own window and
 * message loop for sends that cross threads; its findings leave that thread through atomics, to be
 * read after stop() has joined it.
 */
#include "pal/gui/PalGuiHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

constexpr uint32_t kAsk = win32::WM_USER_ + 1;    // answers 7
constexpr uint32_t kEarly = win32::WM_USER_ + 2;  // replies 5 early, then waits for the sender
constexpr uint32_t kInSend = win32::WM_USER_ + 3; // answers inSendMessage()
constexpr uint32_t kStop = win32::WM_USER_ + 4;

// Set by the sending thread once its send has returned; kEarly waits for it to prove that the
// sender went on while the procedure was still running.
std::atomic<bool> gSenderResumed{false};
// Starts out true so that a false at the end can only come from a second reply that was tried and
// refused.
std::atomic<bool> gLateReply{true};

int64_t hookTestProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case kAsk: return 7;
    case kEarly: {
      // Fails when the message was sent from the same thread, so such a send gets -1 and never
      // reaches the wait below.
      if (!replyMessage(5)) return -1;
      gLateReply = replyMessage(6);
      // The limit keeps a failed early reply from hanging the test: the sender would still be
      // blocked in its send and could not set the flag.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!gSenderResumed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      return 9;  // dropped: the sender has its answer
    }
    case kInSend: return inSendMessage() ? 1 : 0;
    case kStop: postQuit(0); return 0;
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

// The procedure a hook puts in place of a "#32768"-style window's, before its WM_CREATE arrives.
int64_t replacementProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // The property stays on the window as evidence that this procedure, and not the class's,
  // received WM_CREATE.
  if (message == win32::WM_CREATE_) setProp(window, u"created under the replacement", 1);
  if (message == kAsk) return 70;
  return defWindowProc(window, message, wParam, lParam);
}

struct Seen {
  uint32_t message;
  WindowHandle window;
  // The wParam given to the hook: 1 when the window's own thread sent the message, 0 when another
  // thread did.
  uint64_t fromThisThread;
  int hook;
};
// A log for each thread, so what the Pumper's hook sees never mixes with what the test thread's
// hook sees.
thread_local std::vector<Seen> tSeen;
thread_local HookHandle tFirst = 0;
thread_local HookHandle tSecond = 0;

int64_t firstHook(int32_t code, uint64_t wParam, int64_t lParam) {
  const auto* r = reinterpret_cast<const CallWndProcRecord*>(lParam);
  tSeen.push_back({r->message, r->window, wParam, 1});
  // Changing the procedure while the hook looks at WM_CREATE is early enough for the new procedure
  // to get that same message.
  if (r->message == win32::WM_CREATE_ && getClassName(r->window) == u"PalGuiHookReplaced")
    setWindowProcedure(r->window, &replacementProc);
  return callNextHookEx(tFirst, code, wParam, lParam);
}

int64_t secondHook(int32_t code, uint64_t wParam, int64_t lParam) {
  const auto* r = reinterpret_cast<const CallWndProcRecord*>(lParam);
  tSeen.push_back({r->message, r->window, wParam, 2});
  return callNextHookEx(tSecond, code, wParam, lParam);
}

// A menu engine's hook: every popup-menu window the thread creates gets a subclass procedure.
thread_local std::vector<WindowHandle> tMenuWindows;
thread_local int tMenuMessages = 0;
thread_local HookHandle tMenuHook = 0;

// Counts the message and hands it to the procedure it displaced, which menuHook stored as a window
// property. The menu keeps working only because each message is passed on.
int64_t menuSubclass(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  ++tMenuMessages;
  const auto previous = reinterpret_cast<WindowProc>(getProp(window, u"old proc"));
  return callWindowProc(previous, window, message, wParam, lParam);
}

int64_t menuHook(int32_t code, uint64_t wParam, int64_t lParam) {
  const auto* r = reinterpret_cast<const CallWndProcRecord*>(lParam);
  // The property check keeps a window from being subclassed twice. A second pass would store
  // menuSubclass as its own predecessor, and the next message would then call itself without end.
  if (r->message == win32::WM_CREATE_ && getClassName(r->window) == u"#32768" && !getProp(r->window, u"old proc")) {
    tMenuWindows.push_back(r->window);
    setProp(r->window, u"old proc", reinterpret_cast<intptr_t>(setWindowProcedure(r->window, &menuSubclass)));
  }
  return callNextHookEx(tMenuHook, code, wParam, lParam);
}

WindowHandle makeWindow(const char16_t* className) {
  CreateWindowArgs args;
  args.className = className;
  args.width = 10;
  args.height = 10;
  return createWindowEx(args);
}

// A thread with a window and a message loop. The window has to be created on that thread, since
// messages sent to it run there; the constructor returns only once the handle is set, so a test
// can send at once.
struct Pumper {
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> hooked{false};
  std::thread thread;
  explicit Pumper(bool hook) {
    thread = std::thread([this, hook] {
      // Assigns this thread's own tFirst, the one firstHook reads when it runs here. The test
      // thread's tFirst is not touched.
      if (hook) tFirst = setWindowsHookEx(win32::WH_CALLWNDPROC_, &firstHook, 0);
      window = makeWindow(u"PalGuiHookTest");
      // Drops the creation messages, so the log holds what arrived after them.
      tSeen.clear();
      Message m;
      while (getMessage(m)) dispatchMessage(m);
      // The log can be read by name only on this thread, so the verdict is worked out here, before
      // the thread ends. It looks for a kAsk that came from another thread.
      for (const Seen& s : tSeen) hooked = hooked || (s.message == kAsk && s.fromThisThread == 0);
      destroyWindow(window);
      if (hook) unhookWindowsHookEx(tFirst);
    });
    while (!window) std::this_thread::yield();
  }
  void stop() {
    // Posted so that the loop takes it from the queue; its handler calls postQuit, which makes
    // getMessage return false. Joining afterwards means that hooked is final when stop() returns.
    postWindowMessage(window, kStop, 0, 0);
    thread.join();
  }
};

struct GuiHookTest : ::testing::Test {
  // Both classes share hookTestProc, so a different answer from a PalGuiHookReplaced window can
  // only come from a procedure put in its place.
  static void SetUpTestSuite() {
    for (const char16_t* name : {u"PalGuiHookTest", u"PalGuiHookReplaced"}) {
      WindowClassInfo info;
      info.name = name;
      info.procedure = &hookTestProc;
      registerClass(info);
    }
  }
  // The test thread runs the tests one after another and keeps its log between them.
  void SetUp() override { tSeen.clear(); }
};

TEST_F(GuiHookTest, HooksSeeSentMessagesNewestFirstButNotPostedOnes) {
  tFirst = setWindowsHookEx(win32::WH_CALLWNDPROC_, &firstHook, 0);
  // Thread 0 and the current thread's id both name this thread, so the two hooks watch the same
  // windows.
  tSecond = setWindowsHookEx(win32::WH_CALLWNDPROC_, &secondHook, currentThreadId());
  ASSERT_NE(tFirst, 0u);
  ASSERT_NE(tSecond, 0u);
  const WindowHandle w = makeWindow(u"PalGuiHookTest");
  ASSERT_NE(w, 0u);
  // Two messages through two hooks make four entries: WM_NCCREATE by hook 2 and hook 1, then
  // WM_CREATE by hook 2 and hook 1. That is why WM_CREATE is looked for at index 2.
  ASSERT_GE(tSeen.size(), 4u);
  EXPECT_EQ(tSeen[0].message, win32::WM_NCCREATE_);
  EXPECT_EQ(tSeen[0].hook, 2) << "the newest hook runs first";
  EXPECT_EQ(tSeen[1].hook, 1) << "and passes the call on";
  EXPECT_EQ(tSeen[2].message, win32::WM_CREATE_);
  EXPECT_EQ(tSeen[2].window, w);
  EXPECT_EQ(tSeen[2].fromThisThread, 1u);
  tSeen.clear();
  EXPECT_EQ(sendMessage(w, kAsk, 0, 0), 7);
  ASSERT_EQ(tSeen.size(), 2u);
  EXPECT_EQ(tSeen[0].message, kAsk);
  tSeen.clear();
  postWindowMessage(w, kAsk, 0, 0);
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  EXPECT_TRUE(tSeen.empty()) << "posted messages pass no hook";
  EXPECT_TRUE(unhookWindowsHookEx(tSecond));
  EXPECT_FALSE(unhookWindowsHookEx(tSecond));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HOOK_HANDLE_);
  tSeen.clear();
  destroyWindow(w);
  ASSERT_FALSE(tSeen.empty());
  // With the second hook gone, the first entry for WM_DESTROY comes from hook 1 directly.
  EXPECT_EQ(tSeen[0].message, win32::WM_DESTROY_);
  EXPECT_EQ(tSeen[0].hook, 1);
  EXPECT_TRUE(unhookWindowsHookEx(tFirst));
  tSeen.clear();
  destroyWindow(makeWindow(u"PalGuiHookTest"));
  EXPECT_TRUE(tSeen.empty()) << "an unhooked thread is not watched";
}

TEST_F(GuiHookTest, AProcedureReplacedByTheHookGetsTheMessageItWasReplacedFor) {
  tFirst = setWindowsHookEx(win32::WH_CALLWNDPROC_, &firstHook, 0);
  const WindowHandle w = makeWindow(u"PalGuiHookReplaced");
  unhookWindowsHookEx(tFirst);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(getProp(w, u"created under the replacement"), 1);
  // 70 is replacementProc's answer where the class's procedure would give 7, so the replacement
  // lasts after the hook is removed.
  EXPECT_EQ(sendMessage(w, kAsk, 0, 0), 70);
  destroyWindow(w);
}

TEST_F(GuiHookTest, AHookWatchesOnlyItsOwnThreadAndSeesSendsFromOthers) {
  EXPECT_EQ(setWindowsHookEx(win32::WH_CALLWNDPROC_, &firstHook, currentThreadId() + 1), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
  EXPECT_EQ(setWindowsHookEx(2 /* WH_KEYBOARD */, &firstHook, 0), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_HOOK_TYPE_NOT_ALLOWED_);
  Pumper target(true);
  EXPECT_EQ(sendMessage(target.window, kAsk, 0, 0), 7);
  target.stop();
  EXPECT_TRUE(target.hooked) << "a send from another thread reaches the target thread's hook";
  EXPECT_TRUE(tSeen.empty()) << "the sender's thread has no hook";
}

TEST_F(GuiHookTest, AnEarlyReplyLetsTheSenderResumeWhileTheProcedureGoesOn) {
  gSenderResumed = false;
  gLateReply = true;
  Pumper target(false);
  // The sender gets the first reply, 5, neither the refused 6 nor the 9 that the procedure returns
  // later.
  EXPECT_EQ(sendMessage(target.window, kEarly, 0, 0), 5);
  gSenderResumed = true;  // the procedure is still running and only now may finish
  // This send is answered only after kEarly has finished on the target thread, which the flag set
  // just before allows.
  EXPECT_EQ(sendMessage(target.window, kInSend, 0, 0), 1);
  target.stop();
  EXPECT_FALSE(gLateReply) << "a message is answered once";
  const WindowHandle mine = makeWindow(u"PalGuiHookTest");
  EXPECT_EQ(sendMessage(mine, kInSend, 0, 0), 0) << "a send within the thread is not a cross-thread send";
  EXPECT_EQ(sendMessage(mine, kEarly, 0, 0), -1) << "nor can it be answered early";
  EXPECT_FALSE(replyMessage(1));
  destroyWindow(mine);
}

TEST_F(GuiHookTest, AHookCatchesThePopupMenuWindowsAndTheirSubclassDrawsTheMenu) {
  const WindowHandle owner = makeWindow(u"PalGuiHookTest");
  const MenuHandle menu = createPopupMenu();
  appendMenu(menu, win32::MF_STRING_, 11, u"&One");
  appendMenu(menu, win32::MF_STRING_, 12, u"&Two");
  tMenuWindows.clear();
  tMenuMessages = 0;
  tMenuHook = setWindowsHookEx(win32::WH_CALLWNDPROC_, &menuHook, 0);
  // The keys are queued first because trackPopupMenuEx does not return until the menu closes. The
  // first Down picks item 11, the second item 12, and Return chooses it.
  postWindowMessage(owner, win32::WM_KEYDOWN_, win32::VK_DOWN_, 0);
  postWindowMessage(owner, win32::WM_KEYDOWN_, win32::VK_DOWN_, 0);
  postWindowMessage(owner, win32::WM_KEYDOWN_, win32::VK_RETURN_, 0);
  EXPECT_EQ(trackPopupMenuEx(menu, win32::TPM_RETURNCMD_, 20, 20, owner, nullptr), 12)
      << "the subclassed menu still works";
  unhookWindowsHookEx(tMenuHook);
  EXPECT_EQ(tMenuWindows.size(), 1u);
  EXPECT_GT(tMenuMessages, 0) << "the menu window's messages go through the subclass";
  destroyMenu(menu);
  destroyWindow(owner);
}

TEST_F(GuiHookTest, ClassAndWindowIcons) {
  const WindowHandle a = makeWindow(u"PalGuiHookTest");
  const WindowHandle b = makeWindow(u"PalGuiHookTest");
  EXPECT_EQ(getClassName(a), u"PalGuiHookTest");
  EXPECT_EQ(setClassIcon(a, win32::GCL_HICON_, 0x77), 0u);
  EXPECT_EQ(getClassIcon(b, win32::GCL_HICON_), 0x77u) << "the class's icon is every window's";
  // Each set returns the icon it replaces. Putting 0 back matters because the class is registered
  // once and shared by the whole suite.
  EXPECT_EQ(setClassIcon(b, win32::GCL_HICON_, 0), 0x77u);
  EXPECT_EQ(getClassIcon(a, win32::GCL_HICONSM_), 0u);
  // An invalid index and a missing icon both give 0; only the last error tells them apart.
  EXPECT_EQ(getClassIcon(a, -99), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_INDEX_);
  EXPECT_EQ(sendMessage(a, win32::WM_GETICON_, win32::ICON_SMALL2_, 0), 0);
  EXPECT_EQ(sendMessage(a, win32::WM_SETICON_, win32::ICON_BIG_, 0x51), 0);
  EXPECT_EQ(sendMessage(a, win32::WM_GETICON_, win32::ICON_SMALL2_, 0), 0x51) << "no small icon: the big one";
  // From here on ICON_SMALL2 finds a small icon of the window's own and no longer falls back to
  // the big one.
  EXPECT_EQ(sendMessage(a, win32::WM_SETICON_, win32::ICON_SMALL_, 0x52), 0);
  EXPECT_EQ(sendMessage(a, win32::WM_GETICON_, win32::ICON_SMALL2_, 0), 0x52);
  EXPECT_EQ(sendMessage(a, win32::WM_SETICON_, win32::ICON_BIG_, 0x53), 0x51);
  EXPECT_EQ(sendMessage(a, win32::WM_GETICON_, win32::ICON_BIG_, 0), 0x53);
  EXPECT_EQ(sendMessage(b, win32::WM_GETICON_, win32::ICON_BIG_, 0), 0) << "window icons are the window's own";
  destroyWindow(a);
  destroyWindow(b);
}

}  // namespace
}  // namespace pal
