/*
 * Checks how desktops are opened, named, closed and bound to threads, and how an override of the
 * input desktop changes what can be opened. Overrides are set through InputScope, so they end with
 * their block and do not reach the next test. Moves between desktops run on a fresh thread, which
 * leaves the thread of the test runner where it started.
 */
#include "pal/window/PalDesktop.h"

#include <gtest/gtest.h>

#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {
namespace {

// Scopes do not nest: the destructor clears the override and does not bring back an earlier one.
struct InputScope {
  explicit InputScope(const InputDesktopOverride& o) { setInputDesktopForTesting(&o); }
  ~InputScope() { setInputDesktopForTesting(nullptr); }
};

std::u16string nameOf(DesktopHandle h) {
  std::u16string name;
  EXPECT_TRUE(desktopName(h, name));
  return name;
}

int64_t quietProc(WindowHandle, uint32_t, uint64_t, int64_t) { return 0; }

TEST(DesktopTest, OneDefaultDesktopReceivesInput) {
  const DesktopHandle input = openInputDesktop(win32::DESKTOP_READOBJECTS_);
  ASSERT_NE(input, 0u);
  EXPECT_EQ(nameOf(input), u"Default");
  EXPECT_EQ(nameOf(threadDesktop()), u"Default");
  const DesktopHandle byName = openDesktop(u"dEfAuLt", false, 0);
  ASSERT_NE(byName, 0u);
  EXPECT_EQ(nameOf(byName), u"Default") << "names are looked up ignoring case";
  EXPECT_EQ(openDesktop(u"Winlogon", false, 0), 0u) << "no secure desktop exists";
  EXPECT_EQ(lastError(), win32::ERROR_FILE_NOT_FOUND_);
  EXPECT_TRUE(closeDesktop(input));
  EXPECT_FALSE(closeDesktop(input));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
  EXPECT_FALSE(closeDesktop(threadDesktop())) << "the handle a thread starts on stays open";
  EXPECT_TRUE(closeDesktop(byName));
}

TEST(DesktopTest, DeclaredInputDesktops) {
  {
    InputScope locked({nullptr, 0});
    // A marker value: the call has to set the last error to 0 itself, although it fails.
    setLastError(99);
    EXPECT_EQ(openInputDesktop(win32::DESKTOP_READOBJECTS_), 0u);
    EXPECT_EQ(lastError(), 0u) << "a locked workstation answers no handle and no reason";
  }
  InputScope secure({u"Winlogon", 0});
  const DesktopHandle input = openInputDesktop(0);
  EXPECT_EQ(nameOf(input), u"Winlogon");
  EXPECT_TRUE(closeDesktop(input));
  // Opens by name now that the override declares it; without one the same name is not found.
  EXPECT_NE(openDesktop(u"winlogon", false, 0), 0u);
}

TEST(DesktopTest, ThreadsMoveOnTheirOwn) {
  InputScope secure({u"Winlogon", 0});
  std::thread([] {
    const DesktopHandle secureDesk = openDesktop(u"Winlogon", false, 0);
    ASSERT_TRUE(setThreadDesktop(secureDesk));
    EXPECT_EQ(threadDesktop(), secureDesk);
    EXPECT_FALSE(closeDesktop(secureDesk)) << "in use by this thread";
    EXPECT_EQ(lastError(), win32::ERROR_BUSY_);
    // A new thread starts on the default desktop, not on that of the thread that created it.
    std::thread([] { EXPECT_EQ(nameOf(threadDesktop()), u"Default"); }).join();

    // A thread with windows stays where it is.
    registerWindowClass(u"PalDesktopTest", &quietProc, -1);
    const WindowHandle w = createWindow(u"PalDesktopTest", 0, 0, nullptr);
    const DesktopHandle plain = openDesktop(u"Default", false, 0);
    EXPECT_FALSE(setThreadDesktop(plain));
    EXPECT_EQ(lastError(), win32::ERROR_BUSY_);
    // The window has to go first, since the move is refused while this thread owns one.
    ASSERT_TRUE(destroyWindow(w));
    ASSERT_TRUE(setThreadDesktop(plain));
    EXPECT_TRUE(closeDesktop(secureDesk)) << "released once the thread moved away";
    EXPECT_FALSE(setThreadDesktop(secureDesk));
    EXPECT_EQ(lastError(), win32::ERROR_INVALID_HANDLE_);
  }).join();
}

}  // namespace
}  // namespace pal
