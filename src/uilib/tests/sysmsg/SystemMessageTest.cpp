/*
 * Exercises a message box window that floats over a parent: how it flattens its text, when it
 * becomes visible and how wide it may grow. The fixture loads the strings, points ZTString at
 * them, shows the parent and then initialises the box on it. Timer expiry is simulated by calling
 * onTimer directly, so nothing waits.
 */
#include "uilib/sysmsg/SystemMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using namespace pal::win32;

struct SystemMessageBox : ::testing::Test {
  void SetUp() override {
    folder.writeText("ui.strings", "37686=:\n");
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    ASSERT_TRUE(parent.make(100, 100, 800, 400));
    pal::showWindow(parent.getHwnd(), SW_SHOWNA_);
    ASSERT_TRUE(box.init(uilibtest::module(), parent.getHwnd(), 0, 200));
  }
  void TearDown() override {
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  uilibtest::ResourceFolder folder;
  uilibtest::TopWindow parent;
  SystemMessage box;
};

TEST_F(SystemMessageBox, HeadingAndMessageAreFlattenedAndJoined) {
  // Tabs and line ends turn into spaces. The heading ends in one colon and one space whether or
  // not it came with a colon, an empty heading gets the space alone, and the message keeps its
  // trailing blank.
  const struct {
    const char16_t* heading;
    const char16_t* message;
    const char16_t* shownHeading;
    const char16_t* shownMessage;
  } cases[] = {
      {u"Status\t\n", u"one\ntwo\r", u"Status: ", u"one two "},
      {u"Status:", u"x", u"Status: ", u"x"},  // the suffix is not doubled
      {u"", u"x", u" ", u"x"},
  };
  for (const auto& c : cases) {
    box.setMessage(0, c.heading, c.message);
    EXPECT_EQ(std::u16string(box.heading().c_str()), c.shownHeading);
    EXPECT_EQ(std::u16string(box.message().c_str()), c.shownMessage);
  }
}

TEST_F(SystemMessageBox, ItShowsOnlyOnceTheTimerRunsAndHidesWhenItFires) {
  box.setMessage(0, u"Note", u"hello");
  box.setPosition(120, 120);
  box.showMessage();
  EXPECT_FALSE(pal::isWindowVisible(box.getHwnd())) << "showMessage before startTimer shows nothing";
  box.startTimer();
  box.showMessage();
  EXPECT_TRUE(pal::isWindowVisible(box.getHwnd()));
  // The middle of the box in screen coordinates. It also lies over the parent, which spans 100 to
  // 900 across and 100 to 500 down.
  const pal::Point inside{120 + box.getWidth() / 2, 120 + box.getHeight() / 2};
  EXPECT_EQ(pal::windowFromPoint(inside), parent.getHwnd()) << "clicks reach the window beneath";
  box.onTimer(SystemMessage::kTimer, 0);
  EXPECT_FALSE(pal::isWindowVisible(box.getHwnd()));
  EXPECT_FALSE(box.isShownFlagSet());
}

TEST_F(SystemMessageBox, ANarrowParentLimitsTheWidth) {
  // Two hundred wide letters need more room than either limit allows, so the width measured is the
  // limit and not that of the text.
  const std::u16string longText(200, u'w');
  pal::setWindowPos(parent.getHwnd(), 0, 0, 0, 300, 200, SWP_NOMOVE_ | SWP_NOZORDER_);
  box.setMessage(0, u"Heading", longText.c_str());
  EXPECT_EQ(box.getWidth(), 300 - 48);
  // A minimised parent has no useful width to fit into, so a fixed limit takes over.
  pal::showWindow(parent.getHwnd(), SW_MINIMIZE_);
  box.setMessage(0, u"Heading", longText.c_str());
  EXPECT_EQ(box.getWidth(), 650) << "over a minimised parent at most 650";
}

}  // namespace
}  // namespace uilib
