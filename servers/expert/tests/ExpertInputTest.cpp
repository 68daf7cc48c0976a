// The expert's typed line as the customer's Host plays it: the keystrokes carry characters, so
// whatever the customer's keyboard layout, the keys that give the text are pressed, with Shift
// where the character needs it, and the line ends with Enter.
#include "../ExpertInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/desktop/PalKeyboardLayout.h"
#include "screenshare/host/ZTInputPlaybackWin32.h"
#include "screenshare/tests/host/RecordingInjector.h"

namespace {

// The keys pressed, in order, as "<virtual key>" with a leading "+" while Shift is held.
std::vector<std::string> pressed(const char* layout, const std::u16string& text) {
  auto injector = std::make_shared<hosttest::RecordingInjector>();
  {
    ZTInputPlaybackWin32 playback(injector,
                                  std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames(layout)));
    for (const ZTInputEvent& event : expert::keystrokes(text)) playback.handleInputEvent(event);
  }
  std::vector<std::string> keys;
  bool shift = false;
  for (const std::string& line : injector->log) {
    if (line == "key 16 down") shift = true;
    if (line == "key 16 up") shift = false;
    const auto down = line.find(" down");
    if (line.rfind("key ", 0) != 0 || down == std::string::npos || line == "key 16 down") continue;
    keys.push_back((shift ? "+" : "") + line.substr(4, down - 4));
  }
  return keys;
}

TEST(ExpertInputTest, EachCharacterIsAKeyDownAndUpAndTheLineEndsWithEnter) {
  const std::vector<ZTInputEvent> events = expert::keystrokes(u"ab");
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]._eventType, i % 2 == 0 ? ZTInputEvent::eKeydown : ZTInputEvent::eKeyup);
  }
  EXPECT_EQ(events[0].keyCode, u'a');
  EXPECT_EQ(events[2].keyCode, u'b');
  EXPECT_EQ(events[4].keyCode, 0x0D);
  EXPECT_EQ(events[4].keyFlags, ZTInputEvent::kKeyAction);
}

TEST(ExpertInputTest, TheCustomersHostPressesTheKeysOfTheTextOnItsOwnLayout) {
  struct Case {
    const char* layout;
    std::u16string text;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      // H is Shift+72; the space 32; '/' its own key (191) and '!' Shift+1 on a US keyboard; Enter 13.
      {"us", u"Hi z/y!", {"+72", "73", "32", "90", "191", "89", "+49", "13"}},
      // On a German keyboard '/' is Shift+7.
      {"de", u"Hi z/y!", {"+72", "73", "32", "90", "+55", "89", "+49", "13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(pressed(c.layout, c.text), c.keys);
  }
}

}  // namespace
