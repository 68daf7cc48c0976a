/*
 * Tests the filter that keeps played-back input away from cloaked screen areas. Mouse events enter
 * the filter, which asks the cloaking device whether the point is covered, and whatever passes
 * ends in a recorder as the next handler. The cloak has to be applied to the device before the
 * filter can see it, which the fixture does. Keyboard input is stopped by a separate switch that
 * does not depend on position.
 */
#include "screenshare/host/ZTInputPlaybackCloak.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/image/ZTImageUtils.h"

namespace cloaktest {

// Keeps whole events, because the tests check the flags and coordinates that the filter rewrites.
struct Recorder : ZTInputHandler {
  ZTResult handleInputEvent(const ZTInputEvent& event) override {
    seen.push_back(event);
    return ZTError::eNoError;
  }
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  std::vector<ZTInputEvent> seen;
};

ZTInputEvent mouse(uint32_t flags, int32_t x, int32_t y) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.mouseFlags = flags;
  e.x = x;
  e.y = y;
  return e;
}

}  // namespace cloaktest

using namespace cloaktest;

class ZTInputPlaybackCloakTest : public ::testing::Test {
 protected:
  // The screen is 400 by 300 with one cloak from (100, 100) to (200, 200). So (150, 150) and (160,
  // 170) are covered and (50, 60) is free.
  void SetUp() override {
    device_->setCaptureRect({0, 0, 400, 300});
    auto info = std::make_shared<ZTColorInfo>();
    info->initialize(32);
    device_->setOutputInfo(32, info);
    auto list = std::make_shared<ZTCloakList>(1);
    (*list)[0].desktopArea = {100, 100, 200, 200};
    (*list)[0].cloakImage = ZTImageUtils::createImage({100, 100}, 32);
    uint32_t id = 0;
    device_->addCloak(list, id);
    ASSERT_FALSE(device_->applyCloak(std::make_shared<ZTScreenChangeInfo>(), false).isError());
    filter_.setCloakingDevice(device_);
    filter_.setNextHandler(recorder_);
  }
  std::shared_ptr<ZTCloakingDevice> device_ = std::make_shared<ZTCloakingDevice>();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  ZTInputPlaybackCloak filter_;
};

TEST_F(ZTInputPlaybackCloakTest, AClickInsideIsDroppedAndAReleaseComesAtTheLastOutsidePoint) {
  filter_.handleInputEvent(mouse(0, 150, 150));
  filter_.handleInputEvent(mouse(ZTInputEvent::kMouseLButton, 150, 150));
  EXPECT_TRUE(recorder_->seen.empty()) << "no move and no press inside the cloak";
  filter_.handleInputEvent(mouse(ZTInputEvent::kMouseLButton, 50, 60));
  filter_.handleInputEvent(mouse(ZTInputEvent::kMouseLButton | ZTInputEvent::kMouseRButton, 150, 150));
  EXPECT_EQ(recorder_->seen.size(), 1u) << "dragging in: nothing new";
  // The left button went down outside at (50, 60), so its release must go through even though the
  // pointer is now covered. Otherwise the button would stay pressed for the receiver. The event is
  // moved to the last free point and keeps the Shift flag. The right button's press was swallowed,
  // so it needs no release.
  filter_.handleInputEvent(mouse(ZTInputEvent::kMouseShift, 160, 170));
  ASSERT_EQ(recorder_->seen.size(), 2u);
  EXPECT_EQ(recorder_->seen[1].mouseFlags, ZTInputEvent::kMouseShift) << "the left button's release";
  EXPECT_EQ(recorder_->seen[1].x, 50);
  EXPECT_EQ(recorder_->seen[1].y, 60);
}

TEST_F(ZTInputPlaybackCloakTest, ABlockedKeyboardDropsReleaseAllToo) {
  filter_.setBlockKeyboard(true);
  // 0 is the release-all, 1 a key down and 2 a key up. Annotations are not keyboard input and
  // still pass.
  for (int32_t kind : {0, 1, 2}) {
    ZTInputEvent e;
    e._eventType = kind;
    filter_.handleInputEvent(e);
  }
  EXPECT_TRUE(recorder_->seen.empty());
  ZTInputEvent annotation;
  annotation._eventType = ZTInputEvent::eAnnotation;
  filter_.handleInputEvent(annotation);
  EXPECT_EQ(recorder_->seen.size(), 1u);
  filter_.setNextHandler(nullptr);
  // Unblocked first, so that the event gets as far as the missing next handler and is not dropped
  // before it.
  filter_.setBlockKeyboard(false);
  EXPECT_EQ(filter_.handleInputEvent(ZTInputEvent{}).getCode(), ZTError::eNotInitialized);
}
