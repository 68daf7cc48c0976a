/*
 * Feeds made-up mouse, wheel and key input to real test windows and checks which window gets which
 * message. Input is queued for a target window, pumpFor dispatches the queue, and mouseTestProc
 * appends what arrives to tGot, which the tests then compare. Nothing shows up in tGot before a
 * pump, so the order is input, pump, check. The target and the double-click decision are settled
 * when the input is given, which lets a test change capture, focus or clock between two inputs and
 * pump once at the end.
 */
#include "pal/gui/PalGuiMouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

// One message as the window procedure got it. The entries stay in order of arrival, so tests can
// check sequences as well as counts.
struct Got {
  WindowHandle window;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};
// The log belongs to the thread that dispatches, here the one running the test. It isn't emptied
// by reading, so a test that wants a fresh count clears it first.
thread_local std::vector<Got> tGot;

int64_t mouseTestProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // Hover and leave lie outside the numeric range of the other mouse messages and are named one by
  // one. The key range runs from key down to system char and so takes in the character and system
  // key messages. Creation, painting and the like stay out, which is what lets tests compare the
  // exact size of the log.
  const bool mouse = (message >= win32::WM_MOUSEMOVE_ && message <= win32::WM_MOUSEHWHEEL_) ||
                     message == win32::WM_MOUSEHOVER_ || message == win32::WM_MOUSELEAVE_ ||
                     (message >= win32::WM_KEYDOWN_ && message <= win32::WM_SYSCHAR_);
  if (mouse) tGot.push_back({window, message, wParam, lParam});
  return defWindowProc(window, message, wParam, lParam);
}

// Dispatches what arrives for `ms`.
void pumpFor(int ms) {
  // The wait runs on the steady clock, not on the one setClock replaces, so it ends even while a
  // test holds a manual clock. Looping until the deadline, instead of draining the queue once,
  // gives timed messages such as the hover a chance to come due.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  Message m;
  while (std::chrono::steady_clock::now() < until) {
    while (peekMessage(m)) dispatchMessage(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int count(uint32_t message) {
  int n = 0;
  for (const Got& g : tGot) n += g.message == message;
  return n;
}

// Builds the lParam the tests expect, with x in the low 16 bits and y above it: packed(10, 20) is
// 20 * 65536 + 10 = 1310730. Both values must be non-negative, since the sign bits of a negative x
// would overwrite y.
int64_t packed(int32_t x, int32_t y) { return x | (y << 16); }

// Gives a test two visible windows side by side, `window` over x 3000 to 3099 and `other` over
// 3200 to 3299, both over y 3000 to 3049. The gap between them and the points around them belong
// to neither.
struct GuiMouseTest : ::testing::Test {
  static void SetUpTestSuite() {
    WindowClassInfo info;
    info.name = u"PalGuiMouseTest";
    info.procedure = &mouseTestProc;
    registerClass(info);
  }
  void SetUp() override {
    CreateWindowArgs args;
    args.className = u"PalGuiMouseTest";
    args.style = win32::WS_VISIBLE_;
    args.exStyle = 0x00000008;  // WS_EX_TOPMOST: above what other tests leave open
    args.x = 3000;  // off the screen's other windows
    args.y = 3000;
    args.width = 100;
    args.height = 50;
    window = createWindowEx(args);
    args.x = 3200;
    other = createWindowEx(args);
    // Parks the cursor outside both windows, so a test doesn't start with it resting on one.
    // Pumping before the clear throws away what creating the windows and this move left in the
    // queue.
    mouseInput(win32::WM_MOUSEMOVE_, Point{2900, 2900}, 0);
    pumpFor(1);
    tGot.clear();
  }
  void TearDown() override {
    destroyWindow(window);
    destroyWindow(other);
  }
  WindowHandle window = 0;
  WindowHandle other = 0;
};

TEST_F(GuiMouseTest, InputMovesTheCursorAndReachesTheWindowUnderItOrTheCapture) {
  EXPECT_TRUE(mouseInput(win32::WM_LBUTTONDOWN_, Point{3010, 3020}, 1));
  Point p;
  ASSERT_TRUE(getCursorPos(p));
  EXPECT_EQ(p.x, 3010);
  EXPECT_EQ(p.y, 3020);
  // The point 3205 lies over `other`, yet the captured window gets the move, in its own
  // coordinates: 3205 - 3000 = 205. The capture has to be released before setCursorPos, or that
  // move would go to `window` as well.
  setCapture(window);
  EXPECT_TRUE(mouseInput(win32::WM_MOUSEMOVE_, Point{3205, 3001}, 1));
  releaseCapture();
  // Setting the cursor counts as a mouse move: `other` is told at 3250 - 3200 = 50 and 3040 - 3000
  // = 40.
  ASSERT_TRUE(setCursorPos(3250, 3040));
  EXPECT_FALSE(mouseInput(win32::WM_MOUSEMOVE_, Point{2900, 2900}, 0)) << "no window there";
  pumpFor(5);
  // Four inputs and one setCursorPos call leave three messages, because the move to the empty spot
  // has no window to go to.
  ASSERT_EQ(tGot.size(), 3u);
  EXPECT_EQ(tGot[0].window, window);
  EXPECT_EQ(tGot[0].message, win32::WM_LBUTTONDOWN_);
  EXPECT_EQ(tGot[0].wParam, 1u);
  EXPECT_EQ(tGot[0].lParam, packed(10, 20)) << "client coordinates";
  EXPECT_EQ(tGot[1].window, window) << "the capture takes it";
  EXPECT_EQ(tGot[1].lParam, packed(205, 1));
  EXPECT_EQ(tGot[2].window, other);
  EXPECT_EQ(tGot[2].message, win32::WM_MOUSEMOVE_);
  EXPECT_EQ(tGot[2].lParam, packed(50, 40));
}

TEST_F(GuiMouseTest, LeavingATrackedWindowIsToldOnce) {
  mouseInput(win32::WM_MOUSEMOVE_, Point{3010, 3010}, 0);
  TrackMouseEventInfo track{win32::TME_LEAVE_, window};
  ASSERT_TRUE(trackMouseEvent(track));
  // A query doesn't start tracking. It overwrites `flags` with the requests still open for the
  // window.
  TrackMouseEventInfo query{win32::TME_QUERY_, window};
  ASSERT_TRUE(trackMouseEvent(query));
  EXPECT_EQ(query.flags, win32::TME_LEAVE_);
  mouseInput(win32::WM_MOUSEMOVE_, Point{3050, 3010}, 0);
  pumpFor(5);
  EXPECT_EQ(count(win32::WM_MOUSELEAVE_), 0) << "still inside";
  // The cursor leaves, comes back and leaves again. The first exit uses up the request, so the
  // second one goes unannounced.
  mouseInput(win32::WM_MOUSEMOVE_, Point{3210, 3010}, 0);
  mouseInput(win32::WM_MOUSEMOVE_, Point{3010, 3010}, 0);
  mouseInput(win32::WM_MOUSEMOVE_, Point{3210, 3010}, 0);
  pumpFor(5);
  ASSERT_EQ(count(win32::WM_MOUSELEAVE_), 1) << "one notice for one request";
  for (const Got& g : tGot) {
    if (g.message == win32::WM_MOUSELEAVE_) {
      EXPECT_EQ(g.window, window);
    }
  }
  // The earlier query replaced `flags` with its answer, TME_LEAVE_. Without this reset the call
  // would ask for a new leave notice instead of querying.
  query.flags = win32::TME_QUERY_;
  trackMouseEvent(query);
  EXPECT_EQ(query.flags, 0u);
  tGot.clear();
  // The cursor still rests over `other` from the last move, so the request is already fulfilled
  // when it is made.
  ASSERT_TRUE(trackMouseEvent(track));
  pumpFor(5);
  EXPECT_EQ(count(win32::WM_MOUSELEAVE_), 1) << "asked while the cursor is elsewhere: left at once";
}

TEST_F(GuiMouseTest, RestingOverAWindowGivesOneHoverAtTheCursor) {
  mouseInput(win32::WM_MOUSEMOVE_, Point{3030, 3025}, 0);
  // The third value is the hover time in milliseconds. One is enough here, as the pump of 100 ms
  // leaves plenty of time for a second hover, which must not come.
  TrackMouseEventInfo track{win32::TME_HOVER_ | win32::TME_LEAVE_, window, 1};
  ASSERT_TRUE(trackMouseEvent(track));
  // A move of one pixel doesn't start the wait over, but it does count for the result: the hover
  // reports this later point, 31 and 26, and the key state 4 given with it.
  mouseInput(win32::WM_MOUSEMOVE_, Point{3031, 3026}, 4);  // within the hover square
  pumpFor(100);
  ASSERT_EQ(count(win32::WM_MOUSEHOVER_), 1);
  for (const Got& g : tGot)
    if (g.message == win32::WM_MOUSEHOVER_) {
      EXPECT_EQ(g.lParam, packed(31, 26));
      EXPECT_EQ(g.wParam, 4u);
    }
  TrackMouseEventInfo query{win32::TME_QUERY_, window};
  trackMouseEvent(query);
  EXPECT_EQ(query.flags, win32::TME_LEAVE_) << "the leave request stands after the hover";
}

TEST_F(GuiMouseTest, ACancelledOrLeftHoverNeverComes) {
  mouseInput(win32::WM_MOUSEMOVE_, Point{3030, 3025}, 0);
  TrackMouseEventInfo track{win32::TME_HOVER_, window, 30};
  ASSERT_TRUE(trackMouseEvent(track));
  TrackMouseEventInfo cancel{win32::TME_CANCEL_ | win32::TME_HOVER_, window};
  ASSERT_TRUE(trackMouseEvent(cancel));
  // Pumping for 80 ms goes well past the 30 ms hover time, so a hover that was still pending would
  // have shown up by now.
  pumpFor(80);
  EXPECT_EQ(count(win32::WM_MOUSEHOVER_), 0);
  ASSERT_TRUE(trackMouseEvent(track));
  // This time the request stays open, and moving to x 3230, over `other`, is what ends it.
  mouseInput(win32::WM_MOUSEMOVE_, Point{3230, 3025}, 0);
  pumpFor(80);
  EXPECT_EQ(count(win32::WM_MOUSEHOVER_), 0) << "the cursor went to another window";
  EXPECT_EQ(count(win32::WM_MOUSELEAVE_), 0) << "no leave was asked for";
}

TEST_F(GuiMouseTest, AnotherThreadsWindowCannotBeTracked) {
  bool tracked = true;
  uint32_t error = 0;
  std::thread([&] {
    TrackMouseEventInfo track{win32::TME_LEAVE_, window};
    tracked = trackMouseEvent(track);
    // The error is read on the thread that made the call and carried out in a variable. The join
    // comes before the checks, so both variables are settled when they are read.
    error = lastError();
  }).join();
  EXPECT_FALSE(tracked);
  EXPECT_EQ(error, win32::ERROR_INVALID_WINDOW_HANDLE_);
}

TEST_F(GuiMouseTest, AWheelReachesTheWindowUnderTheCursorOrTheCaptureWithTheScreenPoint) {
  EXPECT_TRUE(wheelInput(win32::WM_MOUSEWHEEL_, Point{3010, 3020}, -win32::WHEEL_DELTA_, win32::MK_SHIFT_));
  setCapture(window);
  // The point lies over `other`, but the capture sends the wheel to `window`.
  EXPECT_TRUE(wheelInput(win32::WM_MOUSEHWHEEL_, Point{3210, 3001}, win32::WHEEL_DELTA_, 0));
  releaseCapture();
  EXPECT_FALSE(wheelInput(win32::WM_MOUSEWHEEL_, Point{2900, 2900}, win32::WHEEL_DELTA_, 0)) << "no window there";
  pumpFor(5);
  ASSERT_EQ(tGot.size(), 2u);
  EXPECT_EQ(tGot[0].window, window);
  // A delta of -120 in 16 bits is 65536 - 120 = 65416, or 0xFF88. It sits above the key flags in
  // the low word. Starting from a uint64_t keeps the shifted value from turning negative.
  EXPECT_EQ(tGot[0].wParam, (uint64_t{0xFF88} << 16) | win32::MK_SHIFT_) << "the delta in the high word";
  EXPECT_EQ(tGot[0].lParam, packed(3010, 3020)) << "screen coordinates";
  EXPECT_EQ(tGot[1].window, window) << "the capture takes it";
  EXPECT_EQ(tGot[1].message, win32::WM_MOUSEHWHEEL_);
  EXPECT_EQ(tGot[1].wParam, uint64_t{120} << 16);
  Point p;
  getCursorPos(p);
  EXPECT_EQ(p.x, 2900) << "the wheel moves the cursor too";
}

TEST_F(GuiMouseTest, KeysReachTheFocusWindowInsideTheirTopLevelWindowElseIt) {
  CreateWindowArgs args;
  args.className = u"PalGuiMouseTest";
  args.style = win32::WS_VISIBLE_ | win32::WS_CHILD_;
  args.parent = window;
  args.width = 10;
  args.height = 10;
  const WindowHandle child = createWindowEx(args);
  // The focus changes between the key inputs but the pump comes last, so the log shows that the
  // focus at the moment of input decides. A key for `window` goes to its focused child, while one
  // for `other` ignores a focus that isn't inside it.
  setFocus(child);
  EXPECT_TRUE(keyInput(window, win32::WM_KEYDOWN_, 0x41, 1));
  EXPECT_TRUE(keyInput(other, win32::WM_CHAR_, 'a', 1));
  setFocus(0);
  EXPECT_TRUE(keyInput(window, win32::WM_KEYUP_, 0x41, 1));
  // Without a top-level window there is nowhere to send the key, so it is refused and adds nothing
  // to the three messages counted below.
  EXPECT_FALSE(keyInput(0, win32::WM_KEYDOWN_, 0x41, 1));
  pumpFor(5);
  ASSERT_EQ(tGot.size(), 3u);
  EXPECT_EQ(tGot[0].window, child);
  EXPECT_EQ(tGot[0].message, win32::WM_KEYDOWN_);
  EXPECT_EQ(tGot[1].window, other) << "the focus is in another window's tree";
  EXPECT_EQ(tGot[2].window, window) << "no focus: the top-level window";
  destroyWindow(child);
}

// What the full-screen choice asks: Shift or Ctrl held, as the key messages told it; the left
// and right keys count as the generic one.
TEST_F(GuiMouseTest, HeldKeysAreToldByTheKeyMessagesThatCame) {
  struct Case {
    uint64_t vk;
    uint32_t asked;
  };
  // The first number is the key that is sent, the second the key that is asked about: with 0xA0
  // down, both 0xA0 and 0x10 must read as held. 0x12 travels as a system key message, the others
  // as plain ones.
  for (const Case c : {Case{0xA0, 0x10}, Case{0xA1, 0x10}, Case{0x10, 0x10}, Case{0xA3, 0x11}, Case{0x12, 0x12},
                       Case{0x41, 0x41}}) {
    SCOPED_TRACE(c.vk);
    EXPECT_FALSE(isKeyHeld(c.asked));
    EXPECT_TRUE(keyInput(window, c.vk == 0x12 ? win32::WM_SYSKEYDOWN_ : win32::WM_KEYDOWN_, c.vk, 1));
    // No pump has run yet, so the held state must change when the key input is given, not when its
    // message is dispatched.
    EXPECT_TRUE(isKeyHeld(c.asked));
    EXPECT_TRUE(isKeyHeld(static_cast<uint32_t>(c.vk)));
    EXPECT_FALSE(isKeyHeld(c.asked == 0x10 ? 0x11 : 0x10)) << "another modifier";
    // The release also prepares the next round: several cases ask about 0x10 and expect it not to
    // be held at first.
    EXPECT_TRUE(keyInput(window, c.vk == 0x12 ? win32::WM_SYSKEYUP_ : win32::WM_KEYUP_, c.vk, 1));
    EXPECT_FALSE(isKeyHeld(c.asked));
  }
  EXPECT_FALSE(isKeyHeld(0x1000)) << "no such key";
  pumpFor(5);
}


// Windows of a class that asks for double clicks, beside the fixture's that does not.
struct GuiDoubleClickTest : GuiMouseTest {
  // A static function of this name hides the base's, so the base must be called by hand or its
  // window class might not exist when this suite runs alone.
  static void SetUpTestSuite() {
    GuiMouseTest::SetUpTestSuite();
    WindowClassInfo info;
    info.name = u"PalGuiDoubleClickTest";
    info.procedure = &mouseTestProc;
    info.style = win32::CS_DBLCLKS_;
    registerClass(info);
  }
  void SetUp() override {
    GuiMouseTest::SetUp();
    CreateWindowArgs args;
    args.className = u"PalGuiDoubleClickTest";
    args.style = win32::WS_VISIBLE_;
    args.exStyle = 0x00000008;
    args.x = 3400;
    args.y = 3000;
    args.width = 100;
    args.height = 50;
    wants = createWindowEx(args);
    args.x = 3600;
    wantsToo = createWindowEx(args);
  }
  void TearDown() override {
    destroyWindow(wants);
    destroyWindow(wantsToo);
    GuiMouseTest::TearDown();
  }
  // The messages the presses at `points` arrive as, each press followed by its release.
  std::vector<uint32_t> presses(uint32_t down, std::vector<Point> points) {
    // Starts from an empty log, so the returned list covers these presses and nothing from before.
    tGot.clear();
    for (Point p : points) {
      mouseInput(down, p, 0);
      // In the Win32 numbering a button's release is the number after its press, and its double
      // click the one after that. So down + 1 works for the left, right and middle button alike.
      mouseInput(down + 1, p, 0);
    }
    pumpFor(5);
    std::vector<uint32_t> got;
    for (const Got& g : tGot)
      if (g.message != down + 1 && g.message != win32::WM_MOUSEMOVE_) got.push_back(g.message);
    return got;
  }
  WindowHandle wants = 0;
  WindowHandle wantsToo = 0;
};

TEST_F(GuiDoubleClickTest, ASecondPressSoonAndNearIsADoubleClickOnlyWhereTheClassAsks) {
  using V = std::vector<uint32_t>;
  const uint32_t L = win32::WM_LBUTTONDOWN_, LD = win32::WM_LBUTTONDBLCLK_;
  // The offsets show the size of the square: two pixels off, as 3412 and 3008 are from 3410 and
  // 3010, still pairs, while three pixels off doesn't. A double click uses up both presses, so
  // four on one spot give down, double, down, double.
  struct Case {
    const char* what;
    uint32_t down;
    std::vector<Point> points;
    V expected;
  } cases[] = {
      {"two presses on the spot", L, {{3410, 3010}, {3410, 3010}}, {L, LD}},
      {"within the square", L, {{3410, 3010}, {3412, 3008}}, {L, LD}},
      {"outside the square", L, {{3410, 3010}, {3413, 3010}}, {L, L}},
      {"a third press starts over", L, {{3410, 3010}, {3410, 3010}, {3410, 3010}}, {L, LD, L}},
      {"the fourth is a double click again", L, {{3410, 3010}, {3410, 3010}, {3410, 3010}, {3410, 3010}}, {L, LD, L, LD}},
      {"another window's press in between", L, {{3410, 3010}, {3610, 3010}, {3410, 3010}}, {L, L, L}},
      {"a class without the style", L, {{3010, 3010}, {3010, 3010}}, {L, L}},
      {"the right button", win32::WM_RBUTTONDOWN_, {{3410, 3010}, {3410, 3010}},
       {win32::WM_RBUTTONDOWN_, win32::WM_RBUTTONDBLCLK_}},
      {"the middle button", win32::WM_MBUTTONDOWN_, {{3410, 3010}, {3410, 3010}},
       {win32::WM_MBUTTONDOWN_, win32::WM_MBUTTONDBLCLK_}},
  };
  for (const Case& c : cases) {
    // Many cases start and end at 3410, 3010. Without this press on another window, the last press
    // of one case could pair with the first of the next.
    mouseInput(win32::WM_LBUTTONDOWN_, Point{3210, 3010}, 0);  // forget the last case's press
    pumpFor(1);
    EXPECT_EQ(presses(c.down, c.points), c.expected) << c.what;
  }
}

TEST_F(GuiDoubleClickTest, AnotherButtonOrALatePressIsNoDoubleClick) {
  tGot.clear();
  mouseInput(win32::WM_LBUTTONDOWN_, Point{3410, 3010}, 0);
  // The two left presses share a spot and follow at once, so it is the right press between them
  // that keeps them from pairing.
  mouseInput(win32::WM_RBUTTONDOWN_, Point{3410, 3010}, 0);
  mouseInput(win32::WM_LBUTTONDOWN_, Point{3410, 3010}, 0);
  pumpFor(5);
  EXPECT_EQ(count(win32::WM_LBUTTONDBLCLK_), 0) << "a right press came between";
  EXPECT_EQ(count(win32::WM_RBUTTONDBLCLK_), 0);
  auto clock = std::make_shared<ManualClock>();
  setClock(clock);
  mouseInput(win32::WM_LBUTTONDOWN_, Point{3410, 3010}, 0);
  // The second press comes one millisecond too late, but it starts a new pair. The third follows
  // it after exactly the allowed time, which still counts.
  clock->advanceMillis(win32::kDoubleClickTimeMs_ + 1);
  mouseInput(win32::WM_LBUTTONDOWN_, Point{3410, 3010}, 0);
  clock->advanceMillis(win32::kDoubleClickTimeMs_);
  mouseInput(win32::WM_LBUTTONDOWN_, Point{3410, 3010}, 0);
  // The manual clock is taken out before the pump, and the double click still arrives as expected,
  // because the times were compared at input.
  setClock(nullptr);
  tGot.clear();
  pumpFor(5);
  ASSERT_EQ(tGot.size(), 3u);
  EXPECT_EQ(tGot[0].message, win32::WM_LBUTTONDOWN_);
  EXPECT_EQ(tGot[1].message, win32::WM_LBUTTONDOWN_) << "too late for a double click";
  EXPECT_EQ(tGot[2].message, win32::WM_LBUTTONDBLCLK_) << "just in time";
}

}  // namespace
}  // namespace pal
