// Playback over a recording injector (keymaps compiled from their names, no X server), and on a
// private Xvfb through XTest into a small X client.
#include "screenshare/host/ZTInputPlaybackWin32.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "screenshare/tests/host/RecordingInjector.h"
#include "testsupport/TvqEventually.h"

namespace {

using hosttest::RecordingInjector;

// useLayout must come first in each test, since it creates the playback object. The injector is
// shared with the playback, so a test can read what was injected and also preset the lock and
// button state that the playback sees.
class ZTInputPlaybackTest : public ::testing::Test {
 protected:
  void useLayout(const char* name) {
    keyboard_ = std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames(name));
    playback_ = std::make_unique<ZTInputPlaybackWin32>(injector_, keyboard_);
  }
  // Hands out the log and leaves it empty, so each expectation covers just the events since the
  // previous one.
  std::vector<std::string> take() { return std::exchange(injector_->log, {}); }
  // Kind 0 is the release-all, 1 a key down and 2 a key up. The code is a character, unless
  // kKeyAction is set, which makes it a virtual key.
  static ZTInputEvent key(int32_t kind, uint16_t code, uint32_t flags = 0) {
    ZTInputEvent e;
    e._eventType = kind;
    e.keyCode = code;
    e.keyFlags = flags;
    return e;
  }
  static ZTInputEvent mouse(uint32_t flags, int32_t x, int32_t y, int16_t wheel = 0) {
    ZTInputEvent e;
    e._eventType = ZTInputEvent::eMouse;
    e.mouseFlags = flags;
    e.x = x;
    e.y = y;
    e.wheelDelta = wheel;
    return e;
  }

  std::shared_ptr<RecordingInjector> injector_ = std::make_shared<RecordingInjector>();
  std::shared_ptr<ZTKeyboard> keyboard_;
  std::unique_ptr<ZTInputPlaybackWin32> playback_;
};

using Log = std::vector<std::string>;

TEST_F(ZTInputPlaybackTest, ACapitalLetterPlaysShiftUnlessCapsLockIsOn) {
  useLayout("us");
  playback_->handleInputEvent(key(1, 'A'));
  // Shift (16) is not released with the letter. It stays down until an event needs it up, which
  // saves strokes between capitals, and the following small b is what lets go of it.
  playback_->handleInputEvent(key(2, 'A'));
  EXPECT_EQ(take(), (Log{"key 16 down", "key 65 down", "key 65 up"}));
  playback_->handleInputEvent(key(1, 'b'));
  EXPECT_EQ(take(), (Log{"key 16 up", "key 66 down"})) << "a small letter releases the Shift it does not hold";
  // 20 is Caps Lock. With the lock on, C needs no Shift, since Shift and Caps Lock together would
  // give a small c.
  injector_->locks.insert(20);
  playback_->handleInputEvent(key(1, 'C'));
  EXPECT_EQ(take(), (Log{"key 67 down"})) << "Caps Lock gives the capital";
  playback_->handleInputEvent(key(1, '1'));
  EXPECT_EQ(take(), (Log{"key 49 down"})) << "a digit is not Caps-Lock-sensitive";
}

TEST_F(ZTInputPlaybackTest, ACharacterWithoutAKeyIsOneUnicodeDown) {
  useLayout("us");
  // No key of the US layout gives this character, so the down event injects the character itself.
  // Nothing is held afterwards, so the up event reports false and injects nothing.
  EXPECT_TRUE(playback_->unicodePlayback(0, 0x263A, true));
  EXPECT_FALSE(playback_->unicodePlayback(0, 0x263A, false));
  EXPECT_EQ(take(), (Log{"char " + std::to_string(0x263A)}));
}

// On the German layout @ is AltGr+Q, played as Ctrl (17), Alt (18) and Q (81). Unlike Shift, the
// two modifiers are released right after the key, in reverse order. Left down, they would turn the
// next key into a shortcut.
TEST_F(ZTInputPlaybackTest, AnAltGrCharacterReleasesCtrlAndAltAfterItsKeyUp) {
  useLayout("de");
  playback_->handleInputEvent(key(1, '@'));
  playback_->handleInputEvent(key(2, '@'));
  EXPECT_EQ(take(), (Log{"key 17 down", "key 18 down", "key 81 down", "key 81 up", "key 18 up", "key 17 up"}));
  EXPECT_TRUE(injector_->down.empty());
}

TEST_F(ZTInputPlaybackTest, VirtualKeysAndLocks) {
  useLayout("us");
  playback_->handleInputEvent(key(1, 0x25, ZTInputEvent::kKeyAction | ZTInputEvent::kKeyCtrl));
  EXPECT_EQ(take(), (Log{"key 17 down", "key 37 down"}));
  // This event has no Ctrl flag, so the Ctrl held for the arrow key goes up first. After the key's
  // own release the local lock state is compared with the remote one, and a full extra press flips
  // it.
  playback_->handleInputEvent(key(2, 20, ZTInputEvent::kKeyAction | ZTInputEvent::kKeyToggleOn));
  EXPECT_EQ(take(), (Log{"key 17 up", "key 20 up", "key 20 down", "key 20 up"}))
      << "the remote Caps Lock is on, the local one off: one more press";
  // Makes the local lock agree with the remote flag, so the same event now plays nothing but the
  // key up.
  injector_->locks.insert(20);
  playback_->handleInputEvent(key(2, 20, ZTInputEvent::kKeyAction | ZTInputEvent::kKeyToggleOn));
  EXPECT_EQ(take(), (Log{"key 20 up"}));
  playback_->handleInputEvent(key(1, 16, ZTInputEvent::kKeyAction));
  EXPECT_EQ(take(), (Log{"key 16 down"})) << "modifiers go as they are";
}

TEST_F(ZTInputPlaybackTest, MouseButtonsMovesAndTheWheel) {
  useLayout("us");
  playback_->handleInputEvent(mouse(0, 100, 50));
  EXPECT_EQ(take(), (Log{"move 100,50"}));
  playback_->handleInputEvent(mouse(ZTInputEvent::kMouseLButton, 100, 50));
  EXPECT_EQ(take(), (Log{"button 1 down"})) << "same place: no move";
  // One event carries several changes, played in a fixed order: modifiers, move, button releases,
  // button presses, wheel. The new buttons thus act at the new place and with the right modifiers.
  // The flags state which buttons are down, so the left one, now absent, is released.
  playback_->handleInputEvent(mouse(ZTInputEvent::kMouseRButton | ZTInputEvent::kMouseShift, 101, 50, -240));
  EXPECT_EQ(take(), (Log{"key 16 down", "move 101,50", "button 1 up", "button 3 down", "wheel -240"}));
  playback_->handleInputEvent(key(0, 0));
  EXPECT_EQ(take(), (Log{"key 16 up", "button 3 up"})) << "release all: keys, then buttons at the last place";
}

// With left and right exchanged on the host, button 1 would act as a right click. The swap is
// lifted for the press and restored afterwards, so the local user's setting survives.
TEST_F(ZTInputPlaybackTest, SwappedButtonsStillGiveALeftClick) {
  useLayout("us");
  injector_->swapped = true;
  playback_->handleInputEvent(mouse(ZTInputEvent::kMouseLButton, 0, 0));
  EXPECT_EQ(take(), (Log{"unswap", "button 1 down", "swap"}));
  EXPECT_TRUE(injector_->swapped);
}

TEST(ZTInputPlaybackX11Test, ATypedStringReachesAnXClient) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x200x24");
  ASSERT_FALSE(server.display().empty());
  auto window = pal::desktop::X11TestWindow::open(server.display().c_str(), {0, 0, 200, 100});
  ASSERT_TRUE(window);
  std::shared_ptr<pal::desktop::InputInjector> injector = pal::desktop::openX11InputInjector(server.display().c_str());
  ASSERT_TRUE(injector) << "XTest";
  std::shared_ptr<ZTInputPlaybackWin32> playback;
  ASSERT_FALSE(ZTInputPlaybackWin32::create(injector, std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")),
                                            playback)
                   .isError());
  const std::u16string text = u"Hello, World! 42";
  for (char16_t c : text) {
    // Each character is sent as a down and an up, as a remote participant would type it. The text
    // has capitals, punctuation and digits, so Shift has to go down and up several times.
    for (int32_t kind : {1, 2}) {
      ZTInputEvent e;
      e._eventType = kind;
      e.keyCode = c;
      playback->handleInputEvent(e);
    }
  }
  ZTInputEvent click;
  click._eventType = ZTInputEvent::eMouse;
  click.x = 20;
  click.y = 20;
  click.mouseFlags = ZTInputEvent::kMouseLButton;
  playback->handleInputEvent(click);
  // Buttons are given as a state, so an event with no flags at the same place is the release that
  // completes the click.
  click.mouseFlags = 0;
  playback->handleInputEvent(click);
  injector->flush();
  // The window is a separate X client and receives the events with a delay, so the test waits
  // until the 16 characters of the text have arrived. Flushing before that pushes out requests
  // that may still be queued.
  EXPECT_TRUE(tvqtest::eventually([&] { return window->typedText().size() >= 16; }));
  EXPECT_EQ(window->typedText(), "Hello, World! 42");
  EXPECT_EQ(window->buttonPresses(), 1);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(injector->cursorPosition(x, y));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 20);
}

}  // namespace
