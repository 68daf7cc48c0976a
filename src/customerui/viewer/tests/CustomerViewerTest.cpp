// The customer viewer: its state tables, its first size, the view menu by state, zoom presets,
// closing while the expert's screen is shown, the viewer preferences, full screen over several
// monitors and the multi-monitor diagram and arrows.
#include <gtest/gtest.h>

#include <algorithm>

#include "customerui/session/MainWindow.h"
#include "customerui/session/tests/MainWindowStage.h"
#include "customerui/viewer/ViewerSpinner.h"
#include "customerui/viewer/ViewerStates.h"
#include "customerui/viewer/tests/ViewerScenes.h"
#include "customerui/viewer/tests/ViewerStage.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiMouse.h"
#include "uilib/zoom/CustomZoomDialog.h"

namespace customerui::viewertest {
namespace {

namespace vs = viewerstates;

// Checks the lookups without a window; the streamed number names the failing row. Rows that fall
// to a default stand beside the listed states, so that a case slipping into a neighbouring group
// is noticed: state 26 must give 0x1001A, that is 0x10000 + 26.
TEST(ViewerStatesTest, StateKeysPanelsAndTextsFollowTheirTables) {
  const std::pair<int32_t, int32_t> sessionKeys[] = {{0, 0x10000},  {1, 0x10000},  {7, 0x10007},  {11, 0x10007},
                                                     {14, 0x1000D}, {19, 0x1000D}, {15, 0x1000F}, {18, 0x1000F},
                                                     {16, 0x10010}, {20, 0x20004}, {22, 0x20004}, {26, 0x1001A}};
  for (const auto& [state, key] : sessionKeys) EXPECT_EQ(vs::sessionKey(state), key) << state;
  for (int32_t s : {1, 2, 5, 7}) EXPECT_EQ(vs::screenSharingKey(s), 0x20002) << s;
  EXPECT_EQ(vs::screenSharingKey(8), 0x20008);
  EXPECT_EQ(vs::unattendedKey(3, true), 0x40003);
  EXPECT_EQ(vs::unattendedKey(8, true), 0x40008);
  EXPECT_EQ(vs::unattendedKey(8, false), 0x10007);
  // Sharing state 6 decides here although session state 17 is passed as well. The next line passes
  // the same 6 without the joined flag, and it must have no effect.
  EXPECT_EQ(vs::stateKey(true, 17, 6, 0, false), 0x20006) << "the expert joined: the screen-sharing key";
  EXPECT_EQ(vs::stateKey(false, 21, 6, 8, true), 0x40008) << "state 21: the set-up key";
  EXPECT_EQ(vs::stateKey(false, 15, 6, 0, false), 0x1000F);
  // The inner pair is session state and set-up step. The step matters in state 21 alone, where 4
  // gives panel 20 and 3 gives a key of its own.
  const std::pair<std::pair<int32_t, int32_t>, int32_t> panels[] = {
      {{12, 0}, 12}, {{13, 0}, 13}, {{15, 0}, 15}, {{18, 0}, 18}, {{19, 0}, 19}, {{17, 0}, -1},
      {{20, 0}, 20}, {{21, 4}, 20}, {{21, 3}, 0x40003}};
  for (const auto& [in, panel] : panels) EXPECT_EQ(vs::panelFor(in.first, in.second), panel) << in.first;
  const std::tuple<int32_t, int32_t, uint32_t> sessionTexts[] = {
      {8, 1, 38090}, {8, 2, 0}, {11, 0, 38086}, {11, 1, 38086}, {11, 2, 38087}, {20, 1, 38083},
      {22, 2, 38084}, {2, 1, 0}, {23, 1, 0}, {15, 2, 0}};
  for (const auto& [state, kind, id] : sessionTexts) EXPECT_EQ(vs::sessionStateText(state, kind), id) << state;
  const std::tuple<int32_t, int32_t, uint32_t> sharingTexts[] = {
      {2, 0, 38065}, {2, 1, 38074}, {5, 0, 0}, {7, 1, 38076}, {6, 0, 38068}, {6, 1, 38077},
      {8, 0, 38069}, {8, 1, 38080}, {9, 1, 0}, {8, 2, 0}};
  for (const auto& [state, kind, id] : sharingTexts) EXPECT_EQ(vs::screenSharingStateText(state, kind), id) << state;
}

TEST(ViewerStatesTest, TheFirstSizeOnAWorkAreaOf1920By1040) {
  // The top of 3 is (1040 - 1033) / 2 in integers, which leaves 3 pixels above the window and 4
  // below it.
  EXPECT_EQ(vs::initialViewerRect(pal::Rect{0, 0, 1920, 1040}), (pal::Rect{288, 3, 288 + 1344, 3 + 1033}));
  const pal::Rect flat = vs::initialViewerRect(pal::Rect{0, 0, 2000, 500});
  EXPECT_EQ(flat.height(), 500) << "never higher than the work area";
  // The second argument counts for mode 4 alone; mode 3 ignores the same 6018 and gives the fixed
  // item 6021.
  EXPECT_EQ(vs::scaleItem(4, 6018), 6018);
  EXPECT_EQ(vs::scaleItem(3, 6018), 6021);
  // 6018 is index 3 of the presets, hence 150, while 6021 lies just past the last preset and so
  // has no percentage.
  EXPECT_EQ(vs::zoomPercent(6018), 150);
  EXPECT_EQ(vs::zoomPercent(6021), 0);
}

// The first argument is the mode: 1 for one monitor, 2 for the whole row, 3 for the monitors the
// window touches. The monitors are passed in as plain rectangles, so the result does not depend on
// the screens of the machine running the test.
TEST(ViewerFrameTest, FullScreenCoversTheMonitorsTheModeChooses) {
  const pal::Rect left{0, 0, 1920, 1080}, right{1920, 120, 3200, 1144};
  const std::vector<pal::Rect> two = {left, right};
  const pal::Rect onLeft{100, 100, 900, 700};
  EXPECT_EQ(ViewerFrame::fullScreenRect(1, two, onLeft, onLeft), left);
  // Across, the rectangle spans both monitors, from 0 to 3200. Down, it keeps to the band they
  // share: the top is the larger of 0 and 120, the bottom the smaller of 1080 and 1144.
  EXPECT_EQ(ViewerFrame::fullScreenRect(2, two, onLeft, onLeft), (pal::Rect{0, 120, 3200, 1080}))
      << "Shift: both monitors, from the lower of the two tops";
  // The window has 420 of its 800 pixels of width on the left monitor and 380 on the right, so the
  // left one is expected when a single monitor must be chosen.
  const pal::Rect straddling{1500, 300, 2300, 900};
  EXPECT_EQ(ViewerFrame::fullScreenRect(3, two, straddling, straddling), left)
      << "Ctrl: the combined top edge has a gap above the right monitor, so the nearest monitor alone";
  // The same window with both monitors level: now no gap stands in the way, and touching both is
  // enough to cover both.
  const std::vector<pal::Rect> even = {left, pal::Rect{1920, 0, 3840, 1080}};
  EXPECT_EQ(ViewerFrame::fullScreenRect(3, even, straddling, straddling), (pal::Rect{0, 0, 3840, 1080}));
  // The size then comes from the machine's primary screen, which the test cannot know, so only the
  // origin and a positive width are checked.
  const pal::Rect none = ViewerFrame::fullScreenRect(1, {}, onLeft, onLeft);
  EXPECT_EQ(none.left, 0);
  EXPECT_GT(none.width(), 0) << "without monitors: the primary screen";
}

TEST(MultiMonTest, TheDiagramScalesToItsBitmapAndTheArrowsShrinkToTheirEdge) {
  const std::vector<pal::Rect> three = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {3200, 0, 4480, 800}};
  // The three monitors span 4480 by 1080. The width allows a scale of about 0.119 and the height
  // about 0.066, so here the height limits the diagram.
  EXPECT_DOUBLE_EQ(MultiMonInfoWindow::diagramScale(three), std::min(533.0 / 4480, 71.0 / 1080));
  const auto boxes = MultiMonInfoWindow::diagramBoxes(three);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_FALSE(boxes[0].withResolution) << "monitors of different heights: no resolution lines";
  // Two monitors of equal height are the counterpart: their boxes do carry the resolution.
  const auto level = MultiMonInfoWindow::diagramBoxes({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}});
  EXPECT_TRUE(level[0].withResolution);
  MultiMonInfoWindow info;
  info.setDisplays({{0, 0, 1920, 1080}});
  EXPECT_FALSE(info.isMultiMonitor());
  EXPECT_EQ(MultiMonInfoWindow::diagramBoxes({{0, 0, 1920, 1080}}).size(), 1u);
  // Ten arrows of 22 pixels compete for an edge of 100. A step is 22 + 5 = 27, so the places are
  // 3, 30 and 57; a fourth arrow at 84 would end at 106, past the edge, and the other seven get
  // -1.
  const std::vector<int32_t> ten = MultiMonArrowManager::offsetsAlong(0, 100, 22, 10);
  EXPECT_EQ(ten[0], 3) << "the spacing shrank to 5: a group of 95 centred on the edge";
  EXPECT_EQ(ten[2], 57);
  EXPECT_EQ(std::count(ten.begin(), ten.end(), -1), 7) << "the arrows beyond the edge are hidden";
  // A single arrow has its middle on the middle of the edge: 200 less half its size is 189.
  const std::vector<int32_t> one = MultiMonArrowManager::offsetsAlong(0, 400, 22, 1);
  EXPECT_EQ(one[0], 400 / 2 - 11);
}

// Gives each test a fresh viewer on a work area of 1920 by 1040. The tests move it on through the
// stage's session and sharing objects or by window messages, and then read the windows, the view's
// records and the calls noted in the sink.
class CustomerViewerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the viewer without
  // checking that it opened.
  void SetUp() override { ASSERT_TRUE(stage.open(pal::Rect{0, 0, 1920, 1040})); }
  // The view menu as the customer would open it now: item -> (enabled, checked).
  std::map<int32_t, std::pair<bool, bool>> menu() {
    // The menu is loaded anew for each call, so no enabled or checked mark of an earlier call can
    // survive into the next result.
    const pal::MenuHandle loaded = pal::loadMenuResource(ZTResourceLibrary::getModuleHandle(), ViewerCanvas::kViewMenu);
    const pal::MenuHandle popup = pal::getSubMenu(loaded, 0);
    stage.viewer_->canvas()->initViewMenu(stage.hwnd(), popup, stage.viewer_->isFullScreen());
    std::map<int32_t, std::pair<bool, bool>> out;
    for (int32_t item = 6005; item <= 6021; ++item) {
      const uint32_t state = pal::getMenuState(popup, static_cast<uint32_t>(item), 0);
      // This value means that the menu has no such item, and the item gets no entry. Tests must
      // use count() to tell a missing item from a disabled one, since indexing the map creates a
      // false, false entry.
      if (state == 0xFFFFFFFFu) continue;
      out[item] = {(state & pal::win32::MF_GRAYED_) == 0, (state & pal::win32::MF_CHECKED_) != 0};
    }
    // The popup is part of the loaded menu and goes with it, so it gets no release of its own.
    pal::destroyMenu(loaded);
    return out;
  }
  ViewerStage stage;
};

// Carries the size table over to a real window: the rectangle is the one initialViewerRect gives
// for this work area. The window must also still be hidden, as opening the stage does not show it.
TEST_F(CustomerViewerTest, TheFirstWindowIsCentredOnTheWorkArea) {
  pal::Rect r;
  pal::getWindowRect(stage.hwnd(), r);
  EXPECT_EQ(r, (pal::Rect{288, 3, 288 + 1344, 3 + 1033}));
  EXPECT_FALSE(pal::isWindowVisible(stage.hwnd()));
}

// Reads the menu twice, before the expert joins and while the customer presents. The marks are set
// when the menu is opened, so the map has to be fetched again after the change of state.
TEST_F(CustomerViewerTest, TheViewMenuFollowsTheState) {
  auto items = menu();
  EXPECT_FALSE(items.count(6005)) << "the customer viewer offers no host items";
  EXPECT_FALSE(items[6008].first) << "nothing to pause before the expert joined";
  stage.expertJoins();
  stage.presenting();
  // Pins the state down first; if the stage stopped reaching it, the expectations below would fail
  // for a misleading reason.
  ASSERT_EQ(stage.ui_->getState(), 10);
  items = menu();
  EXPECT_TRUE(items[6008].first) << "pause while presenting";
  EXPECT_TRUE(items[6009].first) << "stop while presenting";
  // The range takes in the mode items 6012 to 6014, the six zoom presets and the custom zoom item
  // 6021.
  for (int32_t item = 6012; item <= 6021; ++item) EXPECT_FALSE(items[item].first) << item << ": no scaling while presenting";
  EXPECT_TRUE(items[6010].second) << "windowed is checked";
  EXPECT_TRUE(items[6011].first);
}

// Follows a preset from the menu command to the sharing object and back into the menu: item 6018
// stands for 150 percent, which is stored as mode 4 with a scale of 1.5.
TEST_F(CustomerViewerTest, Zoom150SetsModeFourAndIsCheckedNextTime) {
  stage.expertJoins();
  stage.viewing();
  ASSERT_EQ(stage.ui_->getState(), 9);
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 6018, 0);
  EXPECT_EQ(stage.ui_->getScaleMode(), 4);
  EXPECT_EQ(static_cast<int32_t>(stage.ui_->getScale() * 100), 150);
  auto items = menu();
  EXPECT_TRUE(items[6018].second);
  // 6013 is the item of mode 1 and also the fallback for unknown modes, so a check mark here would
  // mean that mode 4 was not recognised.
  EXPECT_FALSE(items[6013].second);
  EXPECT_TRUE(items[6018].first) << "the viewer may scale";
  // A second preset shows that the label follows a change from one zoom to another within the same
  // mode.
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 6016, 0);
  EXPECT_EQ(std::u16string(stage.viewer_->sizeLabelText().c_str()), u"75%") << "75 percent at mode 4 reads 75";
}

// The custom zoom dialog of the bundle: a typed percentage applies at once as mode 3; a cancel
// puts back the mode and scale of before, OK keeps the new zoom.
TEST_F(CustomerViewerTest, TheCustomZoomAppliesLiveAndACancelPutsBackTheZoomOfBefore) {
  // Begins at the 150 percent preset, so the state to return to, mode 4, differs from the mode 3
  // the dialog applies. Both the mode and the scale then show whether a cancel worked.
  stage.expertJoins();
  stage.viewing();
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 6018, 0);
  const auto zoomTo = [this](const std::u16string& typed, int64_t button) {
    // If the dialog's callback does not run, these values stay and match none of the expected
    // pairs.
    std::pair<int32_t, int32_t> live{-1, -1};
    // The answer is set up before the command is sent, because the dialog is modal and the command
    // comes back only after it has closed. The callback reads mode and scale while the dialog is
    // still open.
    test::ModalAnswer reply(stage.hwnd(), button, [&](pal::WindowHandle dialog) {
      const pal::WindowHandle edit = pal::getDlgItem(dialog, uilib::CustomZoomDialog::kEditControl);
      // Eight backspaces clear the percentage already in the field; further ones on an empty field
      // change nothing.
      for (int i = 0; i < 8; ++i) pal::sendMessage(edit, pal::win32::WM_CHAR_, u'\b', 0);
      for (char16_t c : typed) pal::sendMessage(edit, pal::win32::WM_CHAR_, c, 0);
      // The typing timer is delivered by hand, so the typed number applies at once and the test
      // does not wait for the delay.
      pal::sendMessage(dialog, pal::win32::WM_TIMER_, uilib::CustomZoomDialog::kTypingTimer, 0);
      live = {stage.ui_->getScaleMode(), static_cast<int32_t>(stage.ui_->getScale() * 100)};
    });
    pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 6021, 0);
    EXPECT_TRUE(reply.answered) << "the dialog opened";
    return live;
  };
  EXPECT_EQ(zoomTo(u"180", pal::win32::IDCANCEL_), std::make_pair(3, 180)) << "live while open";
  EXPECT_EQ(stage.ui_->getScaleMode(), 4) << "cancelled";
  EXPECT_EQ(static_cast<int32_t>(stage.ui_->getScale() * 100), 150);
  // Runs after the cancelled round on purpose: OK must keep 250 although the round before it was
  // taken back.
  EXPECT_EQ(zoomTo(u"250", pal::win32::IDOK_), std::make_pair(3, 250));
  EXPECT_EQ(stage.ui_->getScaleMode(), 3);
  EXPECT_EQ(static_cast<int32_t>(stage.ui_->getScale() * 100), 250);
  EXPECT_TRUE(menu()[6021].second) << "the custom zoom is checked";
}

// While the expert's screen is shown, a close must not destroy the window, which is what the
// default handling of WM_CLOSE would do. The window stays alive but hidden, and the sink notes
// exactly one request to stop the sharing.
TEST_F(CustomerViewerTest, ClosingWhileTheExpertsScreenIsShownHidesAndStopsTheSharing) {
  stage.expertJoins();
  stage.viewing();
  stage.viewer_->setVisible(true);
  // Proves that playback is running before the close; without it the test would look at the wrong
  // case.
  ASSERT_TRUE(stage.viewer_->canvas()->hasView()) << "playback started with the view";
  pal::sendMessage(stage.hwnd(), pal::win32::WM_CLOSE_, 0, 0);
  EXPECT_TRUE(pal::isWindow(stage.hwnd()));
  EXPECT_FALSE(pal::isWindowVisible(stage.hwnd()));
  EXPECT_EQ(std::count(stage.sink_.calls.begin(), stage.sink_.calls.end(), u"stopScreenSharing"), 1);
}

// The counterpart without an expert: here the close really destroys the window, and the empty call
// list shows that no request to stop sharing goes out.
TEST_F(CustomerViewerTest, ClosingInAnyOtherStateDestroysTheWindow) {
  stage.viewer_->setVisible(true);
  // The handle is kept beforehand, as the check after the close must ask about the window that was
  // destroyed.
  const pal::WindowHandle w = stage.hwnd();
  pal::sendMessage(w, pal::win32::WM_CLOSE_, 0, 0);
  pump();
  EXPECT_FALSE(pal::isWindow(w));
  EXPECT_TRUE(stage.sink_.calls.empty());
}

// Value 8 stands for passing the system keys and 32 for showing the remote cursor. Each update
// replaces the whole mask: the second call carries 32 alone and must therefore also switch the
// keys off again.
TEST_F(CustomerViewerTest, MaskEightPassesTheSystemKeysAndLeavesTheRemoteCursorOff) {
  stage.expertJoins();
  stage.viewing();
  stage.ui_->updateViewPreferences(8);
  pump();
  EXPECT_TRUE(stage.viewer_->canvas()->passesSystemKeys());
  EXPECT_EQ(stage.view_->remoteCursor, 0);
  stage.ui_->updateViewPreferences(32);
  pump();
  EXPECT_FALSE(stage.viewer_->canvas()->passesSystemKeys());
  EXPECT_EQ(stage.view_->remoteCursor, 1);
}

// A canvas whose session state the test sets (the session model never reaches 25 itself).
class StatedCanvas : public ViewerCanvas {
 public:
  // Starts at a state in which playback can begin; the test later changes the field to 25.
  int32_t state = 17;
 protected:
  // Changes what this canvas sees and nothing else: the stage's session and sharing objects keep
  // their own states.
  int32_t sessionState() const override { return state; }
};

// Uses a second canvas inside the stage's window, connected to the same session and sharing
// objects, so playback starts in it just as in the viewer's own canvas.
TEST_F(CustomerViewerTest, ASessionThatTimedOutStopsPlaybackAtOnce) {
  stage.expertJoins();
  StatedCanvas canvas;
  ASSERT_TRUE(canvas.createCanvas(ZTResourceLibrary::getModuleHandle(), stage.hwnd(), pal::Rect{0, 0, 400, 300}));
  // Both objects are set before viewing() is called, so the canvas is listening when the playback
  // starts.
  canvas.setSessionUI(stage.session_);
  canvas.setScreenSharingUI(stage.ui_);
  stage.viewing();
  ASSERT_TRUE(canvas.hasView());
  canvas.state = 25;
  // Setting the field informs nobody, so the update is called directly. No pump() follows: the
  // view has to be gone by the time the call returns.
  canvas.onSessionUIUpdate();
  EXPECT_FALSE(canvas.hasView()) << "state 25 ends the playback";
  EXPECT_FALSE(canvas.isConfigured());
}

// Covers the stretch between configuring and playback. A second configuration there must not reach
// the view again, which is measured by the number of calls the view has recorded.
TEST_F(CustomerViewerTest, ConfiguringTwiceBeforePlaybackDoesNothingMore) {
  stage.expertJoins();
  stage.ui_->startScreenPlayback(ViewerStage::kExpert);
  pump();
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  ASSERT_TRUE(canvas.isConfigured()) << "state 7 configures";
  const size_t calls = stage.view_->calls.size();
  canvas.configureScreenSharing();
  EXPECT_EQ(stage.view_->calls.size(), calls);
  // Now the playback starts. It uses up the configuration, so the flag is cleared while the view
  // stays attached.
  stage.ui_->updateScreenSharingState(ViewerStage::record(7, ViewerStage::kExpert));
  pump();
  EXPECT_FALSE(canvas.isConfigured()) << "the next playback configures again";
  EXPECT_TRUE(canvas.hasView());
}

TEST_F(CustomerViewerTest, CtrlAndTheLeftButtonShowTheMiniMapOverTheThumbnailUntilTheRelease) {
  namespace w = pal::win32;
  // The first half presses Ctrl and the button without a thumbnail, the second half repeats it
  // with one. In between, a press without Ctrl must leave the map closed.
  stage.expertJoins();
  stage.viewing();
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  ASSERT_NE(canvas.miniMap(), nullptr) << "made with the first view";
  const pal::WindowHandle window = canvas.getHwnd();
  // Mouse messages pack y into the upper 16 bits and x into the lower ones, so this is the point
  // 60, 50.
  const int64_t at = (50 << 16) | 60;
  pal::sendMessage(window, w::WM_LBUTTONDOWN_, w::MK_LBUTTON_ | w::MK_CONTROL_, at);
  pump();
  // The mark is set before the map looks for a picture, so the press counts even when nothing
  // appears, and its release is still kept from the viewer.
  EXPECT_TRUE(ViewerCanvas::miniMapMarked());
  EXPECT_FALSE(pal::isWindowVisible(canvas.miniMap()->window())) << "no thumbnail yet: nothing to show";
  // The release comes with no key flags at all, as if Ctrl had been let go first, and must clear
  // the mark all the same.
  pal::sendMessage(window, w::WM_LBUTTONUP_, 0, at);
  EXPECT_FALSE(ViewerCanvas::miniMapMarked());

  // The image has 32 bits per pixel because toWindowImage refuses other depths, and the map would
  // then stay hidden.
  auto image = std::make_shared<ZTImage>(64, 40, 32);
  ASSERT_FALSE(image->allocate().isError());
  stage.view_->thumbnail = image;
  stage.ui_->newThumbnailEvent(1);
  pump();
  // Fetched directly, so the canvas holds the image before the next press.
  canvas.fetchThumbnail();
  // One display of 1280 by 800, sent as the remote side reports its monitors; the map's bounds are
  // compared with it below.
  ZTContainer rect;
  rect.setInt32(u"left", 0);
  rect.setInt32(u"top", 0);
  rect.setInt32(u"right", 1280);
  rect.setInt32(u"bottom", 800);
  ZTContainer parameters;
  parameters.setContainerArray(u"displayRects", std::vector<ZTContainer>{rect});
  stage.ui_->minimapParameterChangeEvent(parameters);
  pump();
  pal::sendMessage(window, w::WM_LBUTTONDOWN_, w::MK_LBUTTON_, at);
  pump();
  EXPECT_FALSE(pal::isWindowVisible(canvas.miniMap()->window())) << "without Ctrl the press goes to the viewer";
  pal::sendMessage(window, w::WM_LBUTTONUP_, 0, at);
  // The same point as before, this time with a thumbnail and display rectangles in place, so the
  // map must open.
  pal::sendMessage(window, w::WM_LBUTTONDOWN_, w::MK_LBUTTON_ | w::MK_CONTROL_, at);
  pump();
  EXPECT_TRUE(pal::isWindowVisible(canvas.miniMap()->window()));
  EXPECT_EQ(canvas.miniMap()->displayBounds(), (pal::Rect{0, 0, 1280, 800}));
  pal::sendMessage(window, w::WM_LBUTTONUP_, 0, at);
  pump();
  EXPECT_FALSE(ViewerCanvas::miniMapMarked());
  // The map fades instead of vanishing, and how far it has got after the pump is not fixed, so
  // fading and already hidden both count.
  EXPECT_TRUE(canvas.miniMap()->fading() || !pal::isWindowVisible(canvas.miniMap()->window())) << "fades out";
}

// Sizing by the frame stops at a width of 500 and the height of a canvas at the remote aspect.
TEST_F(CustomerViewerTest, SizingKeepsTheSmallestCanvasAtTheRemoteAspect) {
  namespace w = pal::win32;
  CustomerViewer& viewer = *stage.viewer_;
  // The height that is not available to the canvas: the area above it and the status line.
  const int32_t top = viewer.topAreaHeight() + ViewerFrame::kStatusHeight;
  const auto sizedTo = [&](pal::Rect proposed) {
    // The message carries the address of the proposed rectangle, and the window corrects it in
    // place. As proposed is the lambda's own copy, each call starts from the size given.
    pal::sendMessage(stage.hwnd(), w::WM_SIZING_, w::WMSZ_BOTTOMRIGHT_, reinterpret_cast<int64_t>(&proposed));
    return std::make_pair(proposed.width(), proposed.height());
  };
  // The smallest width of 500 includes the frame, so a border comes off on either side before the
  // canvas's share is known.
  const int32_t canvasWidth = 500 - 2 * viewer.frameBorderWidth();
  // The proposal of 100 by 50 is too small both ways. With no remote screen known the aspect
  // counts as 1, so the canvas is as high as it is wide.
  EXPECT_EQ(sizedTo(pal::Rect{100, 100, 200, 150}), std::make_pair(500, top + canvasWidth)) << "a square before any screen";
  ZTContainer display;
  display.setInt32(u"DisplaySizeX", 1920);
  display.setInt32(u"DisplaySizeY", 1080);
  stage.ui_->displayChangeEvent(display);
  pump();
  // With 1920 by 1080 known, the height is the canvas width divided by about 1.778 and cut to
  // whole pixels, plus the parts around the canvas. The width limit stays at 500.
  EXPECT_EQ(sizedTo(pal::Rect{100, 100, 200, 150}),
            std::make_pair(500, top + static_cast<int32_t>(static_cast<float>(canvasWidth) / (1920.0f / 1080.0f))));
  // A proposal above both limits comes back unchanged: only the minimum is enforced, and the
  // window is not forced to the remote aspect.
  EXPECT_EQ(sizedTo(pal::Rect{100, 100, 900, 700}), std::make_pair(800, 600)) << "larger sizes stay";
}

// Behind the canvas the viewer shows its own line (text 38096) in grey.
TEST_F(CustomerViewerTest, BehindTheCanvasTheViewerShowsItsLine) {
  stage.expertJoins();  // no spinner: its blended dots may hit the grey too
  ASSERT_FALSE(stage.viewer_->canvas()->isSpinnerOn());
  stage.viewer_->setVisible(true);
  // Counts the pixels of exactly this grey in the window's picture; alpha is masked out. The pump
  // first lets pending paints finish.
  const auto greyPixels = [this] {
    pump();
    std::vector<uint32_t> pixels;
    pal::Size size{0, 0};
    EXPECT_TRUE(pal::windowPixels(stage.hwnd(), pixels, size));
    return std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0x666666; });
  };
  EXPECT_EQ(greyPixels(), 0) << "the canvas covers it";
  // Hiding the canvas uncovers the line. The repaint is then asked for explicitly, so the count
  // sees a fresh picture.
  pal::showWindow(stage.viewer_->canvas()->getHwnd(), pal::win32::SW_HIDE_);
  stage.viewer_->redrawAll();
  // A lower bound and no exact number, because the shape and smoothing of the letters depend on
  // the font.
  EXPECT_GT(greyPixels(), 20);
}

// While the expert's screen is on its way the state screen spins, right of its first line; the
// screen itself stops it.
TEST_F(CustomerViewerTest, TheSpinnerRunsWhileTheExpertsScreenIsOnItsWay) {
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  uilib::SpinningProgress& spinner = canvas.spinner();
  // Compares the spinner with the canvas's own flag, so the two must agree whatever the flag is
  // before the expert joins.
  EXPECT_EQ(spinner.isRunning(), canvas.isSpinnerOn()) << "connecting";
  stage.expertJoins();
  // Playback is requested but viewing() is not called yet, which holds the viewer in the waiting
  // state.
  stage.ui_->startScreenPlayback(ViewerStage::kExpert);
  stage.viewer_->setVisible(true);
  pump();
  ASSERT_TRUE(canvas.isSpinnerOn());
  EXPECT_TRUE(spinner.isRunning());
  EXPECT_TRUE(spinner.isVisible());
  EXPECT_EQ(spinner.getFrameSize(), (pal::Size{viewerspinner::kDrawnSize, viewerspinner::kDrawnSize}));
  pal::Rect c;
  pal::getClientRect(canvas.getHwnd(), c);
  const pal::Rect at = spinner.getBounds();
  // The first line is centred, so a spinner to its right must begin beyond the middle and still
  // end inside the canvas.
  EXPECT_GT(at.left, c.width() / 2) << "right of the centred line";
  EXPECT_LE(at.right, c.right);
  const uint32_t before = spinner.frameCounter();
  // One timer message is sent by hand and no others are dispatched in between, so the counter must
  // rise by exactly one.
  pal::sendMessage(spinner.timerWindow(), pal::win32::WM_TIMER_, uilib::SpinningProgress::kTimerId, 0);
  EXPECT_EQ(spinner.frameCounter(), before + 1);
  stage.viewing();
  EXPECT_FALSE(spinner.isRunning()) << "the expert's screen is shown";
  EXPECT_FALSE(spinner.isVisible());
}

// Finds the brightest pixel of each frame and expects twelve different places. The order round the
// ring is not checked.
TEST(ViewerSpinnerTest, EachDrawnFrameLightsTheNextDotBrightest) {
  const auto brightest = [](int32_t frame) {
    const std::vector<uint32_t> p = viewerspinner::drawnFrame(frame);
    // The four bytes of a drawn pixel are equal, so comparing whole pixels compares their alpha.
    // Of equally bright pixels the first one counts.
    return std::max_element(p.begin(), p.end()) - p.begin();
  };
  std::vector<ptrdiff_t> seen;
  for (int32_t f = 0; f < viewerspinner::kFrames; ++f) seen.push_back(brightest(f));
  // Sorted because std::unique compares neighbours only; it returns the end exactly when no place
  // occurs twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "twelve places round the ring";
}

TEST_F(CustomerViewerTest, ADoubleClickOnTheCaptionTogglesFullScreen) {
  namespace w = pal::win32;
  // A fixed monitor list makes the full-screen rectangle independent of the machine.
  stage.viewer_->setMonitors([] { return std::vector<pal::Rect>{{0, 0, 1920, 1080}}; });
  stage.viewer_->setVisible(true);
  pal::Rect before;
  pal::getWindowRect(stage.hwnd(), before);
  // The message's first parameter tells where the pointer was. The same double click over the
  // client area comes first and must have no effect.
  pal::sendMessage(stage.hwnd(), w::WM_NCLBUTTONDBLCLK_, static_cast<uint64_t>(w::HTCLIENT_), 0);
  EXPECT_FALSE(stage.viewer_->isFullScreen()) << "only the caption toggles";
  pal::sendMessage(stage.hwnd(), w::WM_NCLBUTTONDBLCLK_, static_cast<uint64_t>(w::HTCAPTION_), 0);
  EXPECT_TRUE(stage.viewer_->isFullScreen());
  pal::sendMessage(stage.hwnd(), w::WM_NCLBUTTONDBLCLK_, static_cast<uint64_t>(w::HTCAPTION_), 0);
  EXPECT_FALSE(stage.viewer_->isFullScreen());
  pal::Rect r;
  pal::getWindowRect(stage.hwnd(), r);
  // The whole rectangle is compared, so leaving full screen has to bring back the position as well
  // as the size.
  EXPECT_EQ(r, before);
}

TEST_F(CustomerViewerTest, MouseAndKeysOnTheCanvasReachTheViewerWhileItIsAttachedAndFocused) {
  namespace w = pal::win32;
  const pal::WindowHandle canvas = stage.viewer_->canvas()->getHwnd();
  // Packs y 80 above x 120. The two values differ, so a swap of the axes would show up below.
  const int64_t at = (80 << 16) | 120;
  const auto click = [&] {
    pal::sendMessage(canvas, w::WM_LBUTTONDOWN_, w::MK_LBUTTON_, at);
    pal::sendMessage(canvas, w::WM_LBUTTONUP_, 0, at);
  };
  // The canvas gets the focus before this first click, so the missing view is the only reason left
  // for the input list to stay empty.
  pal::sendMessage(canvas, w::WM_SETFOCUS_, 0, 0);
  click();
  EXPECT_TRUE(stage.view_->inputs.empty()) << "no view attached: nothing to send to";

  stage.expertJoins();
  stage.viewing();
  ASSERT_TRUE(stage.viewer_->canvas()->hasView());
  // The focus is announced again because the first message came before a view was attached.
  pal::sendMessage(canvas, w::WM_SETFOCUS_, 0, 0);
  click();
  const uint64_t vkF5 = 0x74;
  pal::sendMessage(canvas, w::WM_KEYDOWN_, vkF5, 1);
  // The flag in the last parameter marks a released key; the 1 is the repeat count.
  pal::sendMessage(canvas, w::WM_KEYUP_, vkF5, 1 | w::KF_UP_LPARAM_);
  const std::vector<ZTInputEvent>& in = stage.view_->inputs;
  const auto count = [&](int32_t type) {
    return std::count_if(in.begin(), in.end(), [&](const ZTInputEvent& e) { return e._eventType == type; });
  };
  // A lower bound, since the tracked pointer may add mouse events besides the press and the
  // release.
  ASSERT_GE(count(ZTInputEvent::eMouse), 2) << "press and release";
  const auto press = std::find_if(in.begin(), in.end(), [](const ZTInputEvent& e) {
    return e._eventType == ZTInputEvent::eMouse && (e.mouseFlags & ZTInputEvent::kMouseLButton) != 0;
  });
  ASSERT_NE(press, in.end());
  EXPECT_EQ(press->x, 120);
  EXPECT_EQ(press->y, 80);
  EXPECT_EQ(count(ZTInputEvent::eKeydown), 1);
  EXPECT_EQ(count(ZTInputEvent::eKeyup), 1);

  // The name in refers to the live list, which grows with each event, so the count has to be saved
  // before the last click.
  const size_t sent = in.size();
  pal::sendMessage(canvas, w::WM_KILLFOCUS_, 0, 0);
  // The view is still attached here, which leaves the lost focus as the only reason for the click
  // to stay local.
  click();
  EXPECT_EQ(in.size(), sent) << "a canvas without the focus keeps its input local";
}

// While the customer annotates, the canvas shows the tool's cursor and keeps the right button's
// release from the viewer.
TEST_F(CustomerViewerTest, AnnotatingShowsTheToolsCursorOverTheCanvas) {
  namespace w = pal::win32;
  stage.expertJoins();
  stage.viewing();
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  const pal::WindowHandle window = canvas.getHwnd();
  const auto cursorShown = [&] {
    // The I-beam is set first, so a cursor left by an earlier step cannot pass for the canvas's
    // answer. The message then holds the hit area in its low word and the mouse message in its
    // high one.
    pal::setCursor(pal::loadSystemCursor(w::IDC_IBEAM_));
    pal::sendMessage(window, w::WM_SETCURSOR_, window, w::HTCLIENT_ | (static_cast<int64_t>(w::WM_MOUSEMOVE_) << 16));
    return pal::getCursor();
  };
  // Zero means that no tool is active; the canvas must not show the cross in that case.
  EXPECT_EQ(canvas.annotationCursor(), 0u);
  EXPECT_NE(cursorShown(), pal::loadSystemCursor(w::IDC_CROSS_));
  const struct {
    int32_t tool;
    uint32_t shape;
  } tools[] = {{1, w::IDC_CROSS_}, {2, w::IDC_CROSS_}, {4, w::IDC_HAND_}};
  // Tools 1 and 2 share the cross and 4 has the hand, so going through them also shows that a
  // change of tool replaces the cursor.
  for (const auto& t : tools) {
    stage.ui_->startAnnotating(t.tool);
    pump();
    EXPECT_EQ(canvas.annotationCursor(), pal::loadSystemCursor(t.shape)) << "tool " << t.tool;
    EXPECT_EQ(cursorShown(), pal::loadSystemCursor(t.shape)) << "tool " << t.tool;
  }
  // The last tool is still active at this point, so the release of the right button must not
  // appear among the view's inputs.
  const size_t inputs = stage.view_->inputs.size();
  pal::sendMessage(window, w::WM_RBUTTONUP_, 0, (40 << 16) | 40);
  EXPECT_EQ(stage.view_->inputs.size(), inputs) << "the release stays with the annotation";
  stage.ui_->stopAnnotating();
  pump();
  EXPECT_EQ(canvas.annotationCursor(), 0u);
  // With annotation over, the canvas again claims all keys, so that dialog navigation does not
  // take any of them.
  EXPECT_EQ(pal::sendMessage(window, w::WM_GETDLGCODE_, 0, 0), w::DLGC_WANTALLKEYS_);
}

// Files dropped on the canvas while the session runs go to the file transfer whole.
TEST_F(CustomerViewerTest, FilesDroppedOnTheCanvasAreSent) {
  // The fake transfer object records what it is asked to send. It is connected before the session
  // runs, and the viewer gets it through the controls.
  auto adapter = std::make_shared<transfertest::FakeFileTransferUI>();
  auto controls = std::make_shared<FileTransferControls>();
  controls->setFileTransferUI(adapter);
  stage.viewer_->setFileTransfer(nullptr, controls);
  const pal::WindowHandle canvas = stage.viewer_->canvas()->getHwnd();
  stage.viewer_->setVisible(true);
  pump();
  pal::Rect r;
  pal::getWindowRect(canvas, r);
  stage.expertJoins();
  stage.viewing();
  // The lookup takes screen coordinates, hence the canvas's corner plus 20, while the drop below
  // is given as 20, 20 within the canvas.
  EXPECT_EQ(pal::dropTargetAt(pal::Point{r.left + 20, r.top + 20}), canvas);
  // The path has 323 characters, more than the classic Windows limit of 260, and the second name
  // contains a space. Both must arrive uncut.
  const std::u16string deep = u"/home/carla/" + std::u16string(300, u'd') + u"/report.pdf";
  ASSERT_TRUE(pal::postDrop(canvas, {deep, u"/home/carla/b c.txt"}, pal::Point{20, 20}));
  pump();
  // The two files must travel as a single request and in the order in which they were dropped.
  ASSERT_EQ(adapter->sent.size(), 1u);
  EXPECT_EQ(adapter->sent[0], (std::list<ZTString>{ZTString(deep.c_str()), ZTString(u"/home/carla/b c.txt")}));
}

TEST(ViewerThumbnailsTest, ScaledCopiesKeepTheAspectRatio) {
  struct Case {
    int32_t w, h, sourceW, sourceH, wantW, wantH;
  } cases[] = {
      {200, 100, 1920, 1080, 177, 100},  // the height limits
      {100, 100, 1920, 1080, 100, 56},   // the width limits
      {50, 80, 160, 0, 50, 50},          // no height: ratio 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(ViewerThumbnails::fit(c.w, c.h, c.sourceW, c.sourceH), (ZTSize{c.wantW, c.wantH})) << c.w << "x" << c.h;
  ViewerThumbnails thumbnails;
  std::shared_ptr<ZTImage> out;
  // Before any thumbnail is set, both kinds of request must report the failed precondition instead
  // of giving an empty image.
  EXPECT_EQ(thumbnails.getThumbnailFitting(pal::Rect{0, 0, 80, 80}, out).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(thumbnails.getThumbnailFor(1, 50, out).getCode(), ZTError::ePreconditionFailed);
  thumbnails.setThumbnail(syntheticThumbnail());
  ASSERT_FALSE(thumbnails.getThumbnailFitting(pal::Rect{0, 0, 80, 80}, out).isError());
  // The source is 160 by 100, a ratio of 1.6, so a width of 80 gives a height of 50. The larger
  // rectangle after it is first cut to the source's own size.
  EXPECT_EQ(out->getSize(), (ZTSize{80, 50}));
  ASSERT_FALSE(thumbnails.getThumbnailFitting(pal::Rect{0, 0, 400, 400}, out).isError());
  EXPECT_EQ(out->getSize(), (ZTSize{160, 100})) << "never larger than the thumbnail";
  // The scaled copy shows the same picture: the blue desktop and the light window.
  const auto pixel = [&](int32_t x, int32_t y) { return reinterpret_cast<uint32_t*>(out->getScanLine(y))[x] & 0xFFFFFF; };
  // Scaled again because out now holds the 160 by 100 copy, and the sample points below are meant
  // for the one of 80 by 50.
  ASSERT_FALSE(thumbnails.getThumbnailFitting(pal::Rect{0, 0, 80, 80}, out).isError());
  EXPECT_EQ(pixel(2, 2), 0x285AA0u);
  EXPECT_EQ(pixel(30, 25), 0xEBEBEBu);
}

// Clients get their copy at their height, kept until the next thumbnail, which each is told of.
TEST_F(CustomerViewerTest, ThumbnailClientsAreToldOfEachNewThumbnail) {
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  ViewerThumbnails& thumbnails = canvas.thumbnails();
  // A thumbnail exists even before the expert joins; its size shows that it is the placeholder and
  // not a remote picture.
  ASSERT_TRUE(thumbnails.getThumbnail()) << "the state screen's placeholder";
  EXPECT_EQ(thumbnails.getThumbnail()->getSize(), (ZTSize{ViewerCanvas::kPlaceholderWidth, ViewerCanvas::kPlaceholderHeight}));
  const pal::WindowHandle client = stage.hwnd();
  thumbnails.addThumbnailClient(client);
  std::vector<int64_t> told;
  // Takes the place of pump(): it notes the last parameter of each thumbnail message to the client
  // and still dispatches every message, so the windows keep working.
  const auto drain = [&] {
    pal::Message m;
    while (pal::peekMessage(m)) {
      if (m.target == client && m.message == ViewerThumbnails::kNewThumbnail) told.push_back(m.lParam);
      pal::dispatchMessage(m);
    }
  };
  // Messages from opening the stage are emptied out here, so told holds only what the steps below
  // cause.
  drain();
  told.clear();
  stage.expertJoins();
  stage.viewing();
  stage.view_->thumbnail = syntheticThumbnail();
  stage.ui_->newThumbnailEvent(1);
  drain();
  canvas.fetchThumbnail();
  drain();
  // The pointers are compared, so the provider must hold the view's image itself and not a copy of
  // it.
  EXPECT_EQ(thumbnails.getThumbnail(), stage.view_->thumbnail) << "the remote screen's thumbnail";
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), reinterpret_cast<int64_t>(&thumbnails));
  std::shared_ptr<ZTImage> first, again;
  ASSERT_FALSE(thumbnails.getThumbnailFor(client, 50, first).isError());
  EXPECT_EQ(first->getSize(), (ZTSize{80, 50}));
  // The same client asks for the same height again, which is the one case in which the stored copy
  // may be returned.
  thumbnails.getThumbnailFor(client, 50, again);
  EXPECT_EQ(first, again) << "cached for the client";
  // The new image shows the same picture, so only the address can tell the copies apart. As first
  // still holds the old copy, its address cannot be used again for the new one.
  thumbnails.setThumbnail(syntheticThumbnail());
  thumbnails.getThumbnailFor(client, 50, again);
  EXPECT_NE(first, again) << "a new thumbnail drops the cached copy";
  thumbnails.removeThumbnailClient(client);
  EXPECT_EQ(thumbnails.clientCount(), 0u);
}

// In full screen the strip with the caption buttons sits over the screen's top and hides itself
// once the mouse has stayed away, leaving its tab; windowed it stays under the frame's border.
TEST_F(CustomerViewerTest, InFullScreenTheToolbarHidesAwayFromTheMouse) {
  namespace w = pal::win32;
  stage.viewer_->setMonitors([] { return std::vector<pal::Rect>{{0, 0, 1920, 1080}}; });
  stage.viewer_->setVisible(true);
  ViewerToolbar& toolbar = stage.viewer_->toolbar();
  const auto bounds = [&] {
    pal::Rect r;
    pal::getWindowRect(toolbar.getHwnd(), r);
    return r;
  };
  // The pointer is parked far from the top edge, so that the strip is free to hide later on.
  pal::setCursorPos(900, 900);
  EXPECT_FALSE(toolbar.isAutoHide());
  // The caption buttons belong to the strip, which is why they slide away together with it.
  EXPECT_EQ(pal::getParent(stage.viewer_->button(CustomerViewer::kViewButton).getHwnd()), toolbar.getHwnd());
  // Command 36231 enters full screen; 36232 further down leaves it again.
  pal::sendMessage(stage.hwnd(), w::WM_COMMAND_, 36231, 0);
  pump();
  ASSERT_TRUE(stage.viewer_->isFullScreen());
  EXPECT_TRUE(toolbar.isAutoHide());
  EXPECT_TRUE(pal::isWindowVisible(toolbar.getHwnd()));
  const int32_t height = ViewerFrame::kCaptionHeight + ViewerFrame::kToolbarHeight;
  EXPECT_EQ(bounds(), (pal::Rect{0, 0, 1920, height + toolbar.tabHeight()})) << "the strip and its tab";
  std::vector<uint32_t> pixels;
  pal::Size size{0, 0};
  ASSERT_TRUE(pal::windowPixels(stage.hwnd(), pixels, size));
  // Column 900, two rows above the strip's lower edge: this place would show the canvas if the
  // strip lay behind it.
  EXPECT_EQ(pixels[static_cast<size_t>(height - 2) * size.cx + 900] & 0xFFFFFF, 0x253A45u)
      << "the strip shows over the canvas below it";
  // The hide timer is delivered by hand and the slide is stepped directly. The limit of 20 steps
  // turns a slide that does not finish into a failed check instead of an endless loop.
  pal::sendMessage(toolbar.getHwnd(), w::WM_TIMER_, uilib::ToolbarPanel::kHideTimer, 0);
  for (int i = 0; i < 20 && toolbar.slideState() != uilib::ToolbarPanel::kHidden; ++i) toolbar.slideStep();
  EXPECT_EQ(toolbar.slideState(), uilib::ToolbarPanel::kHidden);
  // Moved up by its full height, the strip lies outside the screen and the tab begins at row 0.
  EXPECT_EQ(bounds().top, -height) << "only the tab hangs into the screen";
  const pal::Rect tab = toolbar.tabRect();
  // Row 2 is inside the part of the tab that is still on the screen, so the pointer there must
  // bring the strip back.
  pal::setCursorPos(tab.left + 4, 2);
  for (int i = 0; i < 20 && toolbar.slideState() != uilib::ToolbarPanel::kShown; ++i) toolbar.slideStep();
  EXPECT_EQ(toolbar.slideState(), uilib::ToolbarPanel::kShown) << "the mouse on the tab brings it back";
  EXPECT_EQ(bounds().top, 0);
  pal::sendMessage(stage.hwnd(), w::WM_COMMAND_, 36232, 0);
  pump();
  EXPECT_FALSE(toolbar.isAutoHide());
  pal::Rect window;
  pal::getWindowRect(stage.hwnd(), window);
  // Windowed, the strip is placed relative to the window again, and the frame's border separates
  // it from the window's top.
  EXPECT_EQ(bounds().top, window.top + stage.viewer_->frameBorderHeight()) << "back under the border";
}

// Without a key state of its own the viewer asks what the key messages told: Ctrl held chooses
// the monitors the window touches.
TEST_F(CustomerViewerTest, TheCtrlKeyTheWindowWasToldOfChoosesTheTouchedMonitors) {
  const pal::Rect left{0, 0, 1920, 1080}, right{1920, 120, 3200, 1144};
  stage.viewer_->setMonitors([&] { return std::vector<pal::Rect>{left, right}; });
  stage.viewer_->setVisible(true);
  // Entered as key input, because the viewer's answer has to come from the keys it was told of; no
  // key state function is set in this test.
  ASSERT_TRUE(pal::keyInput(stage.hwnd(), pal::win32::WM_KEYDOWN_, 0xA2, 1));  // left Ctrl
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 36231, 0);
  EXPECT_EQ(stage.viewer_->fullScreenMode(), ViewerFrame::eTouchedMonitors);
  ASSERT_TRUE(pal::keyInput(stage.hwnd(), pal::win32::WM_KEYUP_, 0xA2, 1));
  pump();
  // Full screen is left and entered once more without the key: the mode is chosen afresh on each
  // entry and must not stick to the earlier one.
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 36232, 0);
  EXPECT_FALSE(stage.viewer_->isFullScreen());
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 36231, 0);
  EXPECT_EQ(stage.viewer_->fullScreenMode(), ViewerFrame::eOneMonitor) << "no key held";
}

TEST_F(CustomerViewerTest, MinimisingAndRestoringKeepTheFullScreenMode) {
  const pal::Rect left{0, 0, 1920, 1080}, right{1920, 120, 3200, 1144};
  stage.viewer_->setMonitors([&] { return std::vector<pal::Rect>{left, right}; });
  // A key state function of the test's own reports Shift as held, which chooses the row of both
  // monitors.
  stage.viewer_->setKeyState([](uint32_t vk) { return vk == 0x10; });  // Shift
  stage.viewer_->setVisible(true);
  pal::Rect before;
  pal::getWindowRect(stage.hwnd(), before);
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 36231, 0);
  EXPECT_EQ(stage.viewer_->fullScreenMode(), ViewerFrame::eMonitorRow);
  pal::Rect r;
  pal::getWindowRect(stage.hwnd(), r);
  EXPECT_EQ(r, (pal::Rect{0, 120, 3200, 1080}));
  // From here on Shift is no longer reported. The mode found after the restore must therefore have
  // been remembered and cannot have been read from the keys again.
  stage.viewer_->setKeyState(nullptr);
  pal::sendMessage(stage.hwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_MINIMIZE_, 0);
  EXPECT_FALSE(stage.viewer_->isFullScreen());
  pal::sendMessage(stage.hwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_RESTORE_, 0);
  EXPECT_EQ(stage.viewer_->fullScreenMode(), ViewerFrame::eMonitorRow) << "back in the mode it had";
  // The first restore undid the minimising; this second one leaves full screen itself.
  pal::sendMessage(stage.hwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_RESTORE_, 0);
  EXPECT_FALSE(stage.viewer_->isFullScreen());
  pal::getWindowRect(stage.hwnd(), r);
  EXPECT_EQ(r, before) << "restore returns to the rectangle of before";
}

TEST_F(CustomerViewerTest, TheInfoWindowShowsOnceForSeveralMonitorsAndArrowsMoveTheView) {
  stage.expertJoins();
  stage.viewing();
  ZTContainer one;
  std::vector<ZTContainer> rects(1);
  for (auto [name, v] : {std::pair{u"left", 0}, {u"top", 0}, {u"right", 1920}, {u"bottom", 1080}}) rects[0].setInt32(name, v);
  one.setContainerArray(u"displayRects", rects);
  stage.ui_->minimapParameterChangeEvent(one);
  pump();
  ViewerCanvas& canvas = *stage.viewer_->canvas();
  EXPECT_FALSE(canvas.infoWindow().isShown()) << "one monitor: no info window";
  // The second monitor is a copy of the first moved 1920 to the right, so the two stand side by
  // side and touch.
  rects.push_back(rects[0]);
  rects[1].setInt32(u"left", 1920);
  rects[1].setInt32(u"right", 3840);
  ZTContainer two;
  two.setContainerArray(u"displayRects", rects);
  stage.ui_->minimapParameterChangeEvent(two);
  pump();
  EXPECT_TRUE(canvas.infoWindow().isShown());
  EXPECT_TRUE(pal::isWindowVisible(canvas.infoWindow().getHwnd()));
  EXPECT_EQ(canvas.displayRects().size(), 2u);
  // Tells the canvas of one neighbour on the right, monitor 1, for which a single arrow must
  // appear on that edge.
  ZTContainer adjacency, entry;
  entry.setInt32(u"focus", 1);
  entry.setBool(u"activity", true);
  entry.setBool(u"dominant", false);
  adjacency.setContainerArray(u"Right", std::vector<ZTContainer>{entry});
  stage.ui_->adjacentFocusStateEvent(adjacency);
  pump();
  ASSERT_EQ(canvas.arrows()->arrows(MultiMonArrow::eRight).size(), 1u);
  MultiMonArrow& arrow = *canvas.arrows()->arrows(MultiMonArrow::eRight)[0];
  EXPECT_TRUE(pal::isWindowVisible(arrow.getHwnd()));
  // The release alone counts as the click, so no press is sent before it.
  pal::sendMessage(arrow.getHwnd(), pal::win32::WM_LBUTTONUP_, 0, 0);
  pump();
  EXPECT_EQ(stage.view_->focused, std::vector<int32_t>{1}) << "a click on the arrow moves to its monitor";
  const pal::WindowHandle close = canvas.infoWindow().closeButton().getHwnd();
  // The button is also found under control id 1, so the click below reaches the control the window
  // knows as its own.
  ASSERT_EQ(pal::getDlgItem(canvas.infoWindow().getHwnd(), 1), close);
  EXPECT_NE(pal::getWindowLongPtr(close, pal::win32::GWL_STYLE_) & pal::win32::BS_OWNERDRAW_, 0)
      << "the close button is the viewer widgets' owner-drawn button";
  pal::sendMessage(close, pal::win32::BM_CLICK_, 0, 0);
  pump();
  EXPECT_FALSE(pal::isWindowVisible(canvas.infoWindow().getHwnd())) << "Close hides the info window";
}

TEST_F(CustomerViewerTest, TheMainWindowShowsTheViewerWhileTheExpertsScreenIsShared) {
  MainWindow main(nullptr, nullptr);
  // A real main window is created, as it is the one that shows and hides the viewer. The test does
  // not call setVisible itself.
  ASSERT_TRUE(main.createWindow(ZTResourceLibrary::getModuleHandle(), 100, 100, MainWindow::preferredWidth(), 140));
  main.setScreenSharing(stage.ui_);
  main.setFeatureWindows(nullptr, nullptr, stage.viewer_.get());
  stage.expertJoins();
  stage.viewing();
  EXPECT_TRUE(pal::isWindowVisible(stage.hwnd())) << "viewing started: the viewer is shown";
  // The update to 8 ends the viewing, and the hiding must follow from the shared state alone.
  stage.ui_->updateScreenSharingState(ViewerStage::record(8, ViewerStage::kExpert));
  pump();
  EXPECT_FALSE(pal::isWindowVisible(stage.hwnd())) << "viewing ended: the viewer is hidden";
  // The main window holds the viewer as a bare pointer while the stage owns it, so the connection
  // is taken back before either is destroyed.
  main.setFeatureWindows(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace customerui::viewertest
