// The viewer bindings between two processes: this process plays the customer UI with its
// listener, the child (ScreenshareIpcChild) serves a recording viewer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/screenshare/ViewIpc.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "ipc/screenshare/tests/ScreenshareViewFakes.h"

namespace {

using ipctest::narrow;

std::string said(const ZTResult& r) { return narrow(r.getMessage()); }

class ViewTwoProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_SCREENSHARE_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    view_ = service<IView>(ViewIpc::kInterfaceId);
    ASSERT_TRUE(view_ && view_->isProxy());
  }
  void TearDown() override {
    view_.reset();
    ipctest::TwoProcessTest::TearDown();
  }
  std::shared_ptr<IView> view_;
};

struct ViewCase {
  const char* name;
  std::function<ZTResult(IView&, std::string& out)> call;
  std::string recorded;
  std::string out;
};

ZTInputEvent mouseEvent() {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.keyFlags = 1;
  e.keyCode = 2;
  e.mouseFlags = ZTInputEvent::kMouseLButton;
  e.x = 300;
  e.y = -40;
  e.wheelDelta = -120;
  e.participantId = 9;
  e.annotationCommand = 5;
  e.annotationData = 6;
  return e;
}

std::vector<ViewCase> viewCases(const std::shared_ptr<IViewListener>& listener) {
  auto n = [](auto v) { return std::to_string(v); };
  auto getInt = [n](ZTResult (IView::*get)(int32_t&)) {
    return [get, n](IView& v, std::string& o) {
      int32_t value = 0;
      const ZTResult r = (v.*get)(value);
      o = n(value);
      return r;
    };
  };
  auto none = [](ZTResult (IView::*op)()) { return [op](IView& v, std::string&) { return (v.*op)(); }; };
  return {
      {"setChannelOffset", [](IView& v, std::string&) { return v.setChannelOffset(6); }, "setChannelOffset 6", ""},
      {"setRemoteCursorType", [](IView& v, std::string&) { return v.setRemoteCursorType(1); }, "setRemoteCursorType 1",
       ""},
      {"getRemoteCursorType", getInt(&IView::getRemoteCursorType), "getRemoteCursorType", "1"},
      {"setScaleMode", [](IView& v, std::string&) { return v.setScaleMode(2); }, "setScaleMode 2", ""},
      {"getScaleMode", getInt(&IView::getScaleMode), "getScaleMode", "2"},
      {"setRotation", [](IView& v, std::string&) { return v.setRotation(180); }, "setRotation 180", ""},
      {"getRotation", getInt(&IView::getRotation), "getRotation", "90"},
      {"setScale", [](IView& v, std::string&) { return v.setScale(0.375); }, "setScale 0.375", ""},
      {"getScale",
       [](IView& v, std::string& o) {
         double scale = 0;
         const ZTResult r = v.getScale(scale);
         o = scale == 1.5 ? "1.5" : "other";
         return r;
       },
       "getScale", "1.5"},
      {"setDisplayRect", [](IView& v, std::string&) { return v.setDisplayRect(ZTRect{1, 2, 301, 202}); },
       "setDisplayRect [1 2 301 202]", ""},
      {"refreshDisplay", none(&IView::refreshDisplay), "refreshDisplay", ""},
      {"paintDirtyAreas", none(&IView::paintDirtyAreas), "paintDirtyAreas", ""},
      {"setDisplayContext", [](IView& v, std::string&) { return v.setDisplayContext(0x51); }, "setDisplayContext 81",
       ""},
      {"processInputEvent", [](IView& v, std::string&) { return v.processInputEvent(mouseEvent()); },
       "processInputEvent {3 1 2 16 300 -40 -120 9 5 6}", ""},
      {"setLocalAnnotationMode", [](IView& v, std::string&) { return v.setLocalAnnotationMode(3); },
       "setLocalAnnotationMode 3", ""},
      {"setThumbnailsEnabled", [](IView& v, std::string&) { return v.setThumbnailsEnabled(true); },
       "setThumbnailsEnabled true", ""},
      {"setThumbnailMaxSize", [](IView& v, std::string&) { return v.setThumbnailMaxSize(400); },
       "setThumbnailMaxSize 400", ""},
      {"setThumbnailHeight", [](IView& v, std::string&) { return v.setThumbnailHeight(200); }, "setThumbnailHeight 200",
       ""},
      {"setThumbnailMinUpdateInterval", [](IView& v, std::string&) { return v.setThumbnailMinUpdateInterval(500); },
       "setThumbnailMinUpdateInterval 500", ""},
      {"getThumbnail",
       [n](IView& v, std::string& o) {
         std::shared_ptr<ZTImage> image;
         const ZTResult r = v.getThumbnail(1, image);
         o = image ? n(image->getWidth()) + "x" + n(image->getHeight()) : "none";
         return r;
       },
       "getThumbnail 1", "4x2"},
      {"getScreenCanvasImage",
       [n](IView& v, std::string& o) {
         std::shared_ptr<ZTImage> image;
         const ZTResult r = v.getScreenCanvasImage(image);
         o = image ? n(image->getScanLine(1)[2]) : "none";
         return r;
       },
       "getScreenCanvasImage", "18"},
      {"resetTransformations", none(&IView::resetTransformations), "resetTransformations", ""},
      {"setDimming", [](IView& v, std::string&) { return v.setDimming(true, false); }, "setDimming true false", ""},
      {"setSession", [](IView& v, std::string&) { return v.setSession(nullptr, 12); }, "setSession null 12", ""},
      {"startScreenPlayback", [](IView& v, std::string&) { return v.startScreenPlayback(13); },
       "startScreenPlayback 13", ""},
      {"stopScreenPlayback", none(&IView::stopScreenPlayback), "stopScreenPlayback", ""},
      {"pauseScreenPlayback", none(&IView::pauseScreenPlayback), "pauseScreenPlayback", ""},
      {"resumeScreenPlayback", none(&IView::resumeScreenPlayback), "resumeScreenPlayback", ""},
      {"startSendingInput", none(&IView::startSendingInput), "startSendingInput", ""},
      {"stopSendingInput", none(&IView::stopSendingInput), "stopSendingInput", ""},
      {"pauseSendingInput", none(&IView::pauseSendingInput), "pauseSendingInput", ""},
      {"resumeSendingInput", none(&IView::resumeSendingInput), "resumeSendingInput", ""},
      {"setCanAnnotate", [](IView& v, std::string&) { return v.setCanAnnotate(true); }, "setCanAnnotate true", ""},
      {"setUseFocusRect", [](IView& v, std::string&) { return v.setUseFocusRect(false, true); },
       "setUseFocusRect false true", ""},
      {"useFocusRect", [](IView& v, std::string&) { return v.useFocusRect(2, true, false, true); },
       "useFocusRect 2 true false true", ""},
      {"transformDstToSrc",
       [](IView& v, std::string& o) {
         ZTRect src;
         const ZTResult r = v.transformDstToSrc(ZTRect{10, 20, 30, 40}, src);
         o = narrow(sstest::rect(src).c_str());
         return r;
       },
       "transformDstToSrc [10 20 30 40]", "[11 21 31 41]"},
      {"enableAutoConstrainScrolling", none(&IView::enableAutoConstrainScrolling), "enableAutoConstrainScrolling", ""},
      {"setTranslation", [](IView& v, std::string&) { return v.setTranslation(-7, 8); }, "setTranslation -7 8", ""},
      {"scroll", [](IView& v, std::string&) { return v.scroll(9, -10); }, "scroll 9 -10", ""},
      {"registerListener", [listener](IView& v, std::string&) { return v.registerListener(listener); },
       "registerListener proxy 2000 2000", ""},
      {"unregisterListener", [listener](IView& v, std::string&) { return v.unregisterListener(listener); }, "", ""},
  };
}

TEST_F(ViewTwoProcessTest, EveryViewerOperationCarriesItsValuesInAndOut) {
  auto listener = std::make_shared<sstest::RecordingViewListener>();
  const auto cases = viewCases(listener);
  EXPECT_EQ(cases.size(), 41u);
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const ZTResult r = c.call(*view_, out);
    EXPECT_EQ(r.getCode(), ZTError::eNoError) << said(r);
    EXPECT_EQ(said(r), c.recorded);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(ViewTwoProcessTest, AFailedTransformGivesTheZeroRectangleAndTheViewersError) {
  ZTRect src{5, 5, 5, 5};
  const ZTResult r = view_->transformDstToSrc(ZTRect{-1, 0, 10, 10}, src);
  EXPECT_EQ(r.getCode(), 7006);
  EXPECT_NE(said(r).find("no transform"), std::string::npos) << said(r);
  EXPECT_EQ(src, ZTRect{}) << "the zero-filled rectangle the adapter sent back";
}

TEST_F(ViewTwoProcessTest, AThumbnailThatIsNotThereFailsAndLeavesTheCallersImage) {
  const auto kept = sstest::smallPaletteImage();
  std::shared_ptr<ZTImage> image = kept;
  EXPECT_EQ(view_->getThumbnail(2, image).getCode(), ZTCCLError::eParamSerializationFailed);
  EXPECT_EQ(image, kept);
  EXPECT_EQ(view_->getThumbnail(5, image).getCode(), 7005);
  EXPECT_EQ(image, kept);
}

TEST_F(ViewTwoProcessTest, AListenersContainersArriveAsTheyWereSentAndItIsKeptUntilUnregistered) {
  auto listener = std::make_shared<sstest::RecordingViewListener>();
  ASSERT_EQ(view_->registerListener(listener).getCode(), ZTError::eNoError);
  const auto heard = listener->all();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], ZTString(u"displayChangeEvent ") + sstest::describe(sstest::displayContainer()));
  EXPECT_EQ(heard[1], ZTString(u"minimapParameterChangeEvent ") + sstest::describe(sstest::minimapContainer()))
      << "the XML of what arrived is the XML of what was sent";
  EXPECT_EQ(view_->unregisterListener(listener).getCode(), ZTError::eNoError);
  const ZTResult again = view_->unregisterListener(listener);
  EXPECT_EQ(again.getCode(), ZTCCLError::eNotRetained) << said(again);
}

}  // namespace
