#include "pal/window/PalWindowDirectory.h"

#include <gtest/gtest.h>

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/window/PalMessageQueue.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqSysRoot.h"

namespace pal {
namespace {

constexpr uint32_t kNotice = win32::WM_USER_ + 1;
constexpr const char16_t* kDoorClass = u"PalWindowDirectoryTest";

std::atomic<int64_t> gLastLParam{0};

int64_t noticeProc(WindowHandle, uint32_t message, uint64_t, int64_t lParam) {
  if (message == kNotice) gLastLParam = lParam;
  return 0;
}

class WindowDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerWindowClass(kDoorClass, &noticeProc, -1); }
  void SetUp() override {
    gLastLParam = 0;
    window_ = createWindow(kDoorClass, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    unpublishWindow(window_);
    destroyWindow(window_);
  }
  // Runs the window's messages until the notice came or the time is up.
  bool pumpUntilNotice(int64_t lParam, int rounds = 100) {
    for (int round = 0; round < rounds && gLastLParam.load() != lParam; ++round) {
      Message m;
      while (peekMessage(m)) dispatchMessage(m);
      if (gLastLParam.load() != lParam) waitAnyOrMessage({}, 50);
    }
    return gLastLParam.load() == lParam;
  }

  tvqtest::SysRoot root_;  // doors are per system root
  WindowHandle window_ = 0;
};

TEST_F(WindowDirectoryTest, APostFromAnotherProcessOfTheUserReachesThePublishedWindow) {
  ASSERT_TRUE(publishWindow(window_, kDoorClass));
  const int posted = tvqtest::inFork([] { return postToPublishedWindow(kDoorClass, kNotice, 0, 77) ? 0 : 1; });
  EXPECT_EQ(posted, 0);
  EXPECT_TRUE(pumpUntilNotice(77));
}

TEST_F(WindowDirectoryTest, ANameIsPublishedOnceAndGoneAfterUnpublishing) {
  ASSERT_TRUE(publishWindow(window_, kDoorClass));
  EXPECT_FALSE(publishWindow(window_, kDoorClass));
  EXPECT_EQ(lastError(), win32::ERROR_CLASS_ALREADY_EXISTS_);
  unpublishWindow(window_);
  EXPECT_FALSE(postToPublishedWindow(kDoorClass, kNotice, 0, 1));
  EXPECT_EQ(lastError(), win32::ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(publishWindow(0, kDoorClass));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
}

TEST_F(WindowDirectoryTest, AnotherUserDoesNotFindTheWindow) {
  if (!tvqtest::canBecomeNobody()) GTEST_SKIP() << "needs root and the nobody account";
  ASSERT_TRUE(publishWindow(window_, kDoorClass));
  const int answer = tvqtest::asNobody([] {
    if (postToPublishedWindow(kDoorClass, kNotice, 0, 5)) return 1;
    return lastError() == win32::ERROR_FILE_NOT_FOUND_ ? 0 : 2;
  });
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(pumpUntilNotice(5, 6));
}

}  // namespace
}  // namespace pal
