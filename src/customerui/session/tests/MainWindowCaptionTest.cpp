// The session window's own caption bar: across the top inside the borders, titled with the status
// title, with its buttons; the face (the strip, the title, the chat) lies below it in every mode,
// the bar follows the window's activation, lets drags through to the window and its buttons
// minimise and maximise.
#include "customerui/session/tests/MainWindowFixture.h"

#include "pal/gui/PalGuiText.h"
#include "pal/text/PalText.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/tests/UilibTestSupport.h"

namespace customerui::test {
namespace {

namespace w = pal::win32;
using uilib::VistaStyleCaptionBar;
using uilibtest::placeIn;

TEST_F(MainWindowTest, TheFaceLiesBelowTheCaptionBarInEveryMode) {
  attended();
  expertJoins();
  pump();
  const int32_t fw = window_->frameBorderWidth(), fh = window_->frameBorderHeight();
  ASSERT_EQ(fh, 8) << "this platform's sizing border";
  struct Case {
    const char* name;
    bool full, banner;
    int32_t height;  // 0: the full mode's own
  };
  // Compact: both borders, the caption bar, the strip and 7 rows spare; the banner adds 35.
  const Case cases[] = {
      {"compact", false, false, 2 * 8 + 97},
      {"compact with the banner", false, true, 2 * 8 + 132},
      {"full", true, false, 0},
      {"full with the banner", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->onCommand(c.full ? 36234 : 36233, 0);
    pal::sendMessage(hwnd(), c.banner ? 40985 : 40986, 0, 0);
    pump();
    const pal::Rect r = rect();
    if (c.height) {
      EXPECT_EQ(r.height(), c.height);
    }
    const int32_t bottom = r.height() - fh;
    const pal::Rect bar = placeIn(hwnd(), window_->captionBar().getHwnd());
    EXPECT_EQ(bar, (pal::Rect{fw, fh, r.width() - fw, fh + 26})) << "over the client width inside the borders";
    const pal::Rect face = window_->face();
    EXPECT_EQ(face, (pal::Rect{fw, bar.bottom, r.width() - fw, bottom}));
    const int32_t top = bar.bottom + (c.banner ? MainWindow::kBannerHeight : 0);
    for (int32_t id : MainWindow::kButtonIds) {
      const pal::Rect button = placeIn(hwnd(), child(id));
      EXPECT_TRUE(pal::isWindowVisible(child(id))) << id;
      EXPECT_EQ(button.top, top + 3) << id;
    }
    if (!c.full) {
      EXPECT_EQ(face.bottom - (top + 64), 7) << "the whole strip and 7 rows under it";
      continue;
    }
    EXPECT_EQ(placeIn(hwnd(), child(MainWindow::kTranscriptId)).top, top + 67 + 10);
    EXPECT_EQ(placeIn(hwnd(), child(MainWindow::kInputId)),
              (pal::Rect{fw + 1, bottom - 53, fw + 1 + face.width() - 64, bottom - 30}));
    EXPECT_EQ(placeIn(hwnd(), child(MainWindow::kSendId)).top, bottom - 53);
    EXPECT_EQ(placeIn(hwnd(), child(MainWindow::kStatusBarId)).bottom, bottom);
  }
}

// Without the strip (while connecting, and unattended until the customer asks for the buttons)
// the title is centred over the face below the caption bar, clear of the link at the bottom.
TEST(MainWindowCaptionTest, TheTitleIsCentredOverTheFaceWithoutTheStrip) {
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended, its link" : "connecting, the spinner");
    MainWindowStage stage;
    ASSERT_TRUE(stage.open());
    stage.attended(unattended);
    if (unattended) stage.expertJoins();
    MainWindowStage::pump();
    EXPECT_FALSE(pal::isWindowVisible(stage.child(MainWindow::kButtonIds[0])));
    const pal::Rect face = stage.window_->face();
    EXPECT_EQ(face.height(), 71);
    if (!unattended) {
      const pal::Rect spinner = stage.window_->spinner().getBounds();
      EXPECT_EQ(spinner.top - face.top, (face.height() - spinner.height()) / 2) << "centred top to bottom";
    } else {
      const pal::Rect link = placeIn(stage.hwnd(), stage.child(MainWindow::kLinkId));
      EXPECT_TRUE(pal::isWindowVisible(stage.child(MainWindow::kLinkId)));
      EXPECT_EQ(link, (pal::Rect{face.left, face.bottom - 26, face.right, face.bottom}));
      // The title's line, centred in the face, ends above the link.
      const pal::DcHandle dc = pal::getDC(stage.hwnd());
      const pal::GdiObject old = pal::selectObject(dc, stage.window_->titleFont());
      pal::Size text{0, 0};
      pal::getTextExtentPoint(dc, stage.window_->title().c_str(), stage.window_->title().length(), text);
      pal::selectObject(dc, old);
      pal::releaseDC(stage.hwnd(), dc);
      EXPECT_LE(face.top + (face.height() + text.cy) / 2, link.top);
    }
    stage.close();
  }
}

TEST_F(MainWindowTest, TheCaptionBarHasTheStatusTitleAndTheCaptionButtons) {
  VistaStyleCaptionBar& bar = window_->captionBar();
  ASSERT_TRUE(bar.isCreated());
  EXPECT_EQ(child(VistaStyleCaptionBar::kPanelId), bar.getHwnd());
  EXPECT_EQ(bar.getCaptionHeight(), 26);
  for (const int32_t id :
       {VistaStyleCaptionBar::kMinimizeId, VistaStyleCaptionBar::kMaximizeId, VistaStyleCaptionBar::kCloseId})
    EXPECT_TRUE(pal::isWindow(pal::getDlgItem(bar.getHwnd(), id))) << id;
  ZTString title;
  bar.getText(title);
  EXPECT_EQ(title, ZTString(u"Connecting to the expert...")) << "38064";
  attended();
  expertJoins();
  pump();
  bar.getText(title);
  EXPECT_EQ(title, window_->title()) << "the status title as it changes";
  EXPECT_EQ(title, ZTString(u"Connected"));
}

// Each caption button has its picture from the bundle and its tip; maximised, the toggle tells
// of the restore.
TEST_F(MainWindowTest, TheCaptionButtonsHaveTheirPicturesAndTips) {
  VistaStyleCaptionBar& bar = window_->captionBar();
  const std::pair<uilib::BitmapButtonBase*, const char16_t*> buttons[] = {
      {&bar.minimizeButton(), u"Minimise"}, {&bar.maximizeButton(), u"Maximise"}, {&bar.closeButton(), u"Close"}};
  for (const auto& [button, tip] : buttons) {
    SCOPED_TRACE(pal::utf16ToUtf8(tip));
    EXPECT_EQ(button->getWidth(), 24);
    EXPECT_EQ(button->getHeight(), 18);
    ASSERT_NE(button->tip(), nullptr);
    EXPECT_EQ(button->tip()->text(), ZTString(tip));
  }
  bar.maximizeButton().toggle();
  EXPECT_EQ(bar.maximizeButton().tip()->text(), ZTString(u"Restore"));
  bar.maximizeButton().toggle();
}

TEST_F(MainWindowTest, TheCaptionBarFollowsTheActivation) {
  VistaStyleCaptionBar& bar = window_->captionBar();
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(600, 100, 100, 80));
  pal::setForegroundWindow(hwnd());
  pump();
  EXPECT_TRUE(bar.isActive());
  pal::setForegroundWindow(other.getHwnd());
  pump();
  EXPECT_FALSE(bar.isActive()) << "another window active";
  pal::setForegroundWindow(hwnd());
  pump();
  EXPECT_TRUE(bar.isActive()) << "active again";
  pal::sendMessage(hwnd(), w::WM_NCACTIVATE_, 0, 0);
  EXPECT_FALSE(bar.isActive()) << "WM_NCACTIVATE";
  pal::sendMessage(hwnd(), w::WM_NCACTIVATE_, 1, 0);
  EXPECT_TRUE(bar.isActive());
  // Activated, the window focuses its input box soon (a timer, nothing pumped meanwhile).
  pal::killTimer(hwnd(), 17192);
  pal::sendMessage(hwnd(), w::WM_ACTIVATE_, w::WA_INACTIVE_, 0);
  EXPECT_FALSE(bar.isActive());
  EXPECT_FALSE(pal::killTimer(hwnd(), 17192));
  pal::sendMessage(hwnd(), w::WM_ACTIVATE_, w::WA_CLICKACTIVE_, 0);
  EXPECT_TRUE(bar.isActive());
  EXPECT_TRUE(pal::killTimer(hwnd(), 17192));
}

// The bar lets hit tests through: in compact mode a press on it (as anywhere) drags the window;
// its buttons are its own.
TEST_F(MainWindowTest, ThePointsOfTheCaptionBarAreTheWindowsCaption) {
  const pal::Rect bar = [&] {
    pal::Rect r;
    pal::getWindowRect(window_->captionBar().getHwnd(), r);
    return r;
  }();
  const pal::Point title{bar.left + 60, (bar.top + bar.bottom) / 2};
  EXPECT_EQ(pal::windowFromPoint(title), hwnd()) << "the bar is transparent to hit tests";
  EXPECT_EQ(pal::hitTest(hwnd(), title), w::HTCAPTION_);
  pal::Rect close;
  pal::getWindowRect(window_->captionBar().closeButton().getHwnd(), close);
  ASSERT_EQ(close.width(), 24) << "the bundle's picture gives the button its size";
  const pal::Point middle{(close.left + close.right) / 2, (close.top + close.bottom) / 2};
  EXPECT_EQ(pal::windowFromPoint(middle), window_->captionBar().closeButton().getHwnd());
  // Its rounded corner is cut out of the button: there the window's caption shows through.
  EXPECT_EQ(pal::windowFromPoint(pal::Point{close.left, close.top}), hwnd());
  window_->onCommand(36234, 0);
  EXPECT_EQ(pal::hitTest(hwnd(), title), w::HTCAPTION_) << "full mode too";
}

TEST_F(MainWindowTest, TheCaptionButtonsMinimiseAndMaximise) {
  // Maximise: the bar's toggle sends 36231 back, which runs the restore: a chat line that came
  // while minimised opens the chat.
  pal::postWindowMessage(hwnd(), MainWindow::kRestorePending, 0, 0);
  pump();
  pal::sendMessage(hwnd(), w::WM_COMMAND_, VistaStyleCaptionBar::kMaximizeId, 0);
  pump();
  EXPECT_TRUE(window_->captionBar().maximizeButton().isToggled());
  EXPECT_FALSE(window_->isRestorePending());
  EXPECT_FALSE(window_->isCompact()) << "the restore opened the chat";
  pal::sendMessage(hwnd(), w::WM_COMMAND_, VistaStyleCaptionBar::kMaximizeId, 0);
  pump();
  EXPECT_FALSE(window_->captionBar().maximizeButton().isToggled());
  EXPECT_FALSE(pal::isIconic(hwnd()));
  pal::sendMessage(hwnd(), w::WM_COMMAND_, VistaStyleCaptionBar::kMinimizeId, 0);
  pump();
  EXPECT_TRUE(pal::isIconic(hwnd()));
}

}  // namespace
}  // namespace customerui::test
