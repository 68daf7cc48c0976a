// The canvas window's key and mouse messages turned into input events, over compiled layouts.
#include "screenshare/viewer/ZTViewerInputCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"

namespace {

using E = ZTInputEvent;
namespace w = pal::win32;

constexpr int64_t kExtended = int64_t{1} << 24;

// The log form in UTF-8, for comparing and printing.
std::string text(const ZTInputEvent& e) {
  const ZTString described = describe(e);
  std::string out;
  for (const char16_t* p = described.c_str(); *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

class CaptureTest : public ::testing::Test {
 protected:
  void use(const char* layout, const char* variant = "") {
    std::shared_ptr<const pal::desktop::KeyboardLayout> compiled =
        pal::desktop::KeyboardLayout::fromNames(layout, variant);
    if (!compiled) GTEST_SKIP() << "the layout " << layout << " does not compile here";
    handler = std::make_unique<ZTViewerInputCaptureHandler>(std::make_shared<ZTKeyboard>(compiled),
                                                            [this](const E& e) { events.push_back(e); });
  }
  void down(uint32_t vk, int64_t lParam = 1) { handler->handleMessage(w::WM_KEYDOWN_, vk, lParam); }
  void up(uint32_t vk, int64_t lParam = 1) { handler->handleMessage(w::WM_KEYUP_, vk, lParam | w::KF_UP_LPARAM_); }
  static E key(int32_t type, uint16_t code, uint32_t flags) {
    E e;
    e._eventType = type;
    e.keyCode = code;
    e.keyFlags = flags;
    return e;
  }

  std::unique_ptr<ZTViewerInputCaptureHandler> handler;
  std::vector<E> events;
};

TEST_F(CaptureTest, ShiftAGivesTheCapitalAsContentWithoutFlags) {
  use("us");
  down(0x10);
  down(0x41);
  up(0x41);
  up(0x10);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], key(E::eKeydown, 0x10, E::kKeyAction | E::kKeyShift));
  EXPECT_EQ(events[1], key(E::eKeydown, u'A', 0)) << text(events[1]);
  EXPECT_EQ(events[2], key(E::eKeyup, u'A', 0));
}

TEST_F(CaptureTest, KeysWithoutCharactersTravelAsVirtualKeys) {
  use("us");
  struct Case {
    uint32_t vk;
    int64_t lParam;
    uint32_t flags;
  } cases[] = {
      {0x74, 1, E::kKeyAction},                          // F5
      {0x25, 1 | kExtended, E::kKeyAction | E::kKeyExtended},  // Left
      {0x2E, 1 | kExtended, E::kKeyAction | E::kKeyExtended},  // Delete
      {0x1B, 1, E::kKeyAction},                          // Escape
  };
  for (const Case& c : cases) {
    events.clear();
    down(c.vk, c.lParam);
    ASSERT_EQ(events.size(), 1u) << c.vk;
    EXPECT_EQ(events[0], key(E::eKeydown, static_cast<uint16_t>(c.vk), c.flags)) << text(events[0]);
  }
}

TEST_F(CaptureTest, ADeadKeyAndALetterGiveTheComposedCharacterDownAndUp) {
  use("us", "intl");
  down(0xDE);  // the apostrophe key: a dead acute accent here
  EXPECT_TRUE(events.empty()) << "a dead key alone sends nothing";
  up(0xDE);
  EXPECT_TRUE(events.empty());
  down(0x45);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(E::eKeydown, 0xE9, 0)) << text(events[0]);
  EXPECT_EQ(events[1], key(E::eKeyup, 0xE9, 0));
  up(0x45);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]._eventType, E::eKeyup) << "the key's own release follows on its own";
  events.clear();
  down(0x45);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], key(E::eKeydown, u'e', 0)) << "the accent was used up";
}

TEST_F(CaptureTest, ACharacterMessageCountsOnlyAfterAPacketKey) {
  use("us");
  handler->handleMessage(w::WM_CHAR_, u'x', 1);
  EXPECT_TRUE(events.empty());
  down(0xE7);
  EXPECT_TRUE(events.empty());
  handler->handleMessage(w::WM_CHAR_, 0x263A, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], key(E::eKeydown, 0x263A, 0));
  EXPECT_EQ(events[1], key(E::eKeyup, 0x263A, 0));
  handler->handleMessage(w::WM_CHAR_, u'y', 1);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(CaptureTest, MouseMessagesCarryButtonsModifiersAndSignedPositions) {
  use("us");
  const int64_t at = (static_cast<int64_t>(static_cast<uint16_t>(-5)) << 16) | 300;
  handler->handleMessage(w::WM_LBUTTONDOWN_, w::MK_LBUTTON_ | w::MK_SHIFT_, at);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]._eventType, E::eMouse);
  EXPECT_EQ(events[0].x, 300);
  EXPECT_EQ(events[0].y, -5);
  EXPECT_EQ(events[0].mouseFlags, E::kMouseLButton | E::kMouseShift);
  EXPECT_FALSE(handler->handleMessage(w::WM_SIZE_, 0, 0));
}

TEST_F(CaptureTest, ADoubleClicksSecondPressReachesTheFarSideAsAPress) {
  use("us");
  for (auto [press, button] : {std::pair{w::WM_LBUTTONDBLCLK_, w::MK_LBUTTON_}, {w::WM_RBUTTONDBLCLK_, w::MK_RBUTTON_},
                               {w::WM_MBUTTONDBLCLK_, w::MK_MBUTTON_}}) {
    events.clear();
    EXPECT_TRUE(handler->handleMessage(press, button, 7 | (9 << 16)));
    ASSERT_EQ(events.size(), 1u) << press;
    EXPECT_EQ(events[0]._eventType, E::eMouse);
    EXPECT_EQ(events[0].x, 7);
    EXPECT_EQ(events[0].y, 9);
    EXPECT_NE(events[0].mouseFlags, 0u) << "the button is down";
  }
}

TEST(InputEventTextTest, EachKindHasItsLogForm) {
  E k;
  k._eventType = E::eKeydown;
  k.participantId = 3;
  k.keyCode = 116;
  k.keyFlags = E::kKeyAction | E::kKeyShift | E::kKeyExtended;
  EXPECT_EQ(text(k), "Keydown Event[src=3]:ACTION[116]:  Shift Extended");
  E m;
  m._eventType = E::eMouse;
  m.x = 4;
  m.y = -2;
  m.wheelDelta = 120;
  m.mouseFlags = E::kMouseLButton | E::kMouseCtrl;
  EXPECT_EQ(text(m), "Mouse Event[src=0]: x=4, y=-2, wheel delta=120  Ctrl LButton");
  E a;
  a._eventType = E::eAnnotation;
  a.annotationCommand = 16;
  a.annotationData = 'p';
  EXPECT_EQ(text(a), "Annotation Event[src=0]: start annotating data=[p]");
  E u;
  u._eventType = 9;
  EXPECT_EQ(text(u), "Unknown Event[src=0]");
}

class RecordingDrag : public IDragListener {
 public:
  void startDragOff() override { calls.push_back("startDragOff"); }
  void cancelDragOff() override { calls.push_back("cancelDragOff"); }
  void startDragOn() override { calls.push_back("startDragOn"); }
  void cancelDragOn() override { calls.push_back("cancelDragOn"); }
  std::vector<std::string> calls;
};

TEST(MouseTrackerTest, DragsAcrossTheEdgeFollowTheStateMachine) {
  RecordingDrag drag;
  ZTMouseTracker tracker;
  tracker.setDragListener(&drag);
  tracker.update(true, false);
  tracker.update(true, true);   // pressed inside
  tracker.update(false, true);  // dragged out
  EXPECT_EQ(tracker.dragState(), ZTMouseTracker::eDragOff);
  tracker.update(true, true);   // back in, still held
  EXPECT_EQ(tracker.dragState(), ZTMouseTracker::eDragOff);
  tracker.update(true, false);  // released inside
  EXPECT_EQ(tracker.dragState(), ZTMouseTracker::eNoDrag);
  EXPECT_EQ(drag.calls, (std::vector<std::string>{"startDragOff", "cancelDragOff", "cancelDragOff"}));
  drag.calls.clear();
  tracker.update(true, true);
  tracker.update(false, true);
  tracker.update(false, false);  // released outside: no cancel
  EXPECT_EQ(drag.calls, (std::vector<std::string>{"startDragOff"}));
  EXPECT_EQ(tracker.dragState(), ZTMouseTracker::eNoDrag);
}

}  // namespace
