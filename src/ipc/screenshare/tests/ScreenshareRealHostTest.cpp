// The host plug-in itself behind the host binding, in its own process (ScreenshareHostChild):
// session control's settings reach it and come back, its listener events reach this process, and
// its own failures arrive as it gave them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"

namespace {

class RealHostTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_SCREENSHARE_HOST_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    host_ = service<IHost>(HostIpc::kInterfaceId);
    ASSERT_TRUE(host_ && host_->isProxy());
  }
  void TearDown() override {
    host_.reset();
    ipctest::TwoProcessTest::TearDown();
  }
  std::shared_ptr<IHost> host_;
};

TEST_F(RealHostTest, SettingsReachTheHostPlugInAndComeBack) {
  ASSERT_EQ(host_->setCaptureRect(ZTRect{10, 20, 110, 220}).getCode(), ZTError::eNoError);
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(host_->getCaptureRect(left, top, right, bottom).getCode(), ZTError::eNoError);
  EXPECT_EQ((ZTRect{left, top, right, bottom}), (ZTRect{10, 20, 110, 220}));
  ASSERT_EQ(host_->setCompressionMode(2).getCode(), ZTError::eNoError);
  int32_t mode = 0;
  ASSERT_EQ(host_->getCompressionMode(mode).getCode(), ZTError::eNoError);
  EXPECT_EQ(mode, 2);
  for (const bool on : {false, true}) {
    bool tiles = !on, cursor = !on;
    ASSERT_EQ(host_->setCacheTiles(on).getCode(), ZTError::eNoError);
    ASSERT_EQ(host_->getCacheTiles(tiles).getCode(), ZTError::eNoError);
    ASSERT_EQ(host_->setCaptureLocalCursor(on).getCode(), ZTError::eNoError);
    ASSERT_EQ(host_->getCaptureLocalCursor(cursor).getCode(), ZTError::eNoError);
    EXPECT_EQ(tiles, on);
    EXPECT_EQ(cursor, on);
  }
  ASSERT_EQ(host_->setInactivityTimeout(45).getCode(), ZTError::eNoError);
  int32_t timeout = 0;
  ASSERT_EQ(host_->getInactivityTimeout(timeout).getCode(), ZTError::eNoError);
  EXPECT_EQ(timeout, 45);
}

TEST_F(RealHostTest, AHostWithoutThumbnailsSaysSoAndLeavesTheCallersImage) {
  const auto kept = sstest::smallPaletteImage();
  std::shared_ptr<ZTImage> image = kept;
  EXPECT_EQ(host_->getThumbnail(1, image).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(image, kept);
  EXPECT_EQ(host_->drawThumbnail(0x42, 1, ZTRect{0, 0, 8, 8}).getCode(), ZTError::eUnexpected);
}

TEST_F(RealHostTest, TheHostsRegistrationEventsReachThisProcessAndItLetsTheListenerGo) {
  auto listener = std::make_shared<sstest::RecordingHostListener>();
  ASSERT_EQ(host_->registerListener(listener).getCode(), ZTError::eNoError);
  const auto heard = listener->all();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(ipctest::narrow(heard[0].c_str()).rfind("desktopActivatedEvent ", 0), 0u);
  EXPECT_EQ(ipctest::narrow(heard[1].c_str()).rfind("credentialProviderStatusEvent ", 0), 0u);
  EXPECT_EQ(host_->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(host_->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(RealHostTest, TheHostPlugInIsAnActivitySubjectOfItsOwnProcess) {
  const auto subject = service<IActivitySubjectEx>(ActivitySubjectExIpc::kInterfaceId);
  ASSERT_TRUE(subject && subject->isProxy());
  EXPECT_EQ(subject->getProcessId(), host_->getProcessId());
  int32_t seconds = -1;
  EXPECT_EQ(subject->getTimeSinceActivity(seconds).getCode(), ZTError::eNoError);
  EXPECT_GE(seconds, 0);
}

}  // namespace
