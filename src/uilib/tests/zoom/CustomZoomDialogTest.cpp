#include "uilib/zoom/CustomZoomDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTrackbar.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/html/CDrawHtml.h"
#include "uilib/tests/UilibDialogTemplates.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;
using uilib::CustomZoomDialog;

struct ZoomViewer : uilib::ICustomZoomViewer {
  double zoomFactor() override { return factor; }
  void setZoom(int32_t mode, int32_t percent) override { zooms.push_back({mode, percent}); }
  double factor = 1.5;
  struct Zoom {
    int32_t mode, percent;
  };
  std::vector<Zoom> zooms;
};

class CustomZoomDialogTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    folder.writeText("ui.dialogs/13202.dialog", uilibtest::kZoomDialogTemplate);
    loadResources("193=Remote Help\n38111=Pick a <b>zoom</b>\n");
  }
  void open(std::shared_ptr<ZoomViewer> v) {
    dialog = std::make_unique<CustomZoomDialog>(v);
    ASSERT_NE(dialog->createModeless(0, 0), 0u);
    edit = uilib::findChildById(dialog->getHandle(), CustomZoomDialog::kEditControl);
    slider = uilib::findChildById(dialog->getHandle(), CustomZoomDialog::kSliderControl);
  }
  void TearDown() override {
    dialog.reset();
    uilib::CDialog::setDialogFactory(nullptr);
    uilibtest::pump();
    ResourceTest::TearDown();
  }
  // Replaces the field's text key by key, then lets the typing delay run out.
  void type(const std::u16string& text) {
    for (int i = 0; i < 8; ++i) pal::sendMessage(edit, WM_CHAR_, u'\b', 0);
    for (char16_t c : text) pal::sendMessage(edit, WM_CHAR_, c, 0);
    pal::sendMessage(dialog->getHandle(), WM_TIMER_, CustomZoomDialog::kTypingTimer, 0);
  }
  std::u16string field() {
    char16_t buffer[32] = {};
    pal::getWindowText(edit, buffer, 32);
    return buffer;
  }
  int64_t sliderPosition() { return pal::sendMessage(slider, TBM_GETPOS_, 0, 0); }

  std::shared_ptr<ZoomViewer> viewer = std::make_shared<ZoomViewer>();
  std::unique_ptr<CustomZoomDialog> dialog;
  pal::WindowHandle edit = 0, slider = 0;
};

TEST_F(CustomZoomDialogTest, OpensAtTheViewersZoomOrAtAHundredWithoutOne) {
  open(viewer);
  EXPECT_EQ(field(), u"150");
  EXPECT_EQ(sliderPosition(), 150);
  EXPECT_EQ(pal::sendMessage(slider, TBM_GETRANGEMAX_, 0, 0), 400);
  EXPECT_TRUE(viewer->zooms.empty()) << "opening changes nothing";
  open(nullptr);
  EXPECT_EQ(field(), u"100");
}

TEST_F(CustomZoomDialogTest, TypedValuesAreClampedAndApplied) {
  const struct {
    const char16_t* typed;
    const char16_t* shown;
    int64_t slider;
  } table[] = {{u"1000", u"400", 400}, {u"30", u"50", 50}, {u"275", u"275", 275}};
  open(viewer);
  for (const auto& row : table) {
    type(row.typed);
    EXPECT_EQ(field(), row.shown) << zttest::narrow(row.typed);
    EXPECT_EQ(sliderPosition(), row.slider);
    ASSERT_FALSE(viewer->zooms.empty());
    EXPECT_EQ(viewer->zooms.back().mode, 3);
    EXPECT_EQ(viewer->zooms.back().percent, row.slider);
  }
}

TEST_F(CustomZoomDialogTest, TextWithAnythingButDigitsIsIgnored) {
  open(viewer);
  for (const char16_t* typed : {u"12a", u"-60", u""}) {
    type(typed);
    EXPECT_TRUE(viewer->zooms.empty()) << "typed text rejected";
    EXPECT_EQ(sliderPosition(), 150);
  }
}

TEST_F(CustomZoomDialogTest, DraggingTheSliderAppliesEveryPosition) {
  open(viewer);
  for (int32_t position : {160, 185, 210})
    pal::sendMessage(dialog->getHandle(), WM_HSCROLL_, TB_THUMBTRACK_ | (static_cast<uint64_t>(position) << 16),
                     static_cast<int64_t>(slider));
  pal::sendMessage(slider, TBM_SETPOS_, 1, 220);
  pal::sendMessage(dialog->getHandle(), WM_HSCROLL_, TB_ENDTRACK_, static_cast<int64_t>(slider));
  std::vector<int32_t> applied;
  for (const auto& z : viewer->zooms) applied.push_back(z.percent);
  EXPECT_EQ(applied, (std::vector<int32_t>{160, 185, 210, 220}));
  EXPECT_EQ(field(), u"220");
}

TEST_F(CustomZoomDialogTest, AButtonEndsTheDialogWithItsId) {
  open(viewer);
  pal::sendMessage(dialog->getHandle(), WM_COMMAND_, 1, 0);
  EXPECT_EQ(dialog->getResult(), 1);
}

TEST_F(CustomZoomDialogTest, TheCaptionIsDrawnAsHtmlAlsoInADialogFrame) {
  const ZTString text(u"Pick a <b>zoom</b>");
  const pal::Size size{280, 30};
  const auto html = uilibtest::drawnPixels(size, [&](pal::DcHandle dc, pal::Rect r) {
    pal::fillRect(dc, r, pal::getSysColorBrush(COLOR_BTNFACE_));
    uilib::CDrawHtml::drawHtml(text, &r, DT_WORDBREAK_ | DT_NOPREFIX_, dc);
  });
  // The template names no window class: the frame factory still makes it a dialog frame.
  for (const bool frames : {false, true}) {
    SCOPED_TRACE(frames ? "dialog frame" : "plain dialog");
    if (frames) uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(uilibtest::module()));
    open(std::make_shared<ZoomViewer>());
    const pal::WindowHandle window = dialog->getHandle();
    EXPECT_EQ(dynamic_cast<uilib::DialogFrame*>(dialog->getDialogWindow().get()) != nullptr, frames);
    pal::Size shownSize;
    const std::vector<uint32_t> shown = uilibtest::shownPixels(
        window, uilib::findChildById(window, CustomZoomDialog::kCaptionControl), shownSize);
    ASSERT_EQ(shownSize, size);
    EXPECT_TRUE(shown == html) << "string 38111 drawn as HTML, without its tags";
    dialog.reset();
  }
}

}  // namespace
