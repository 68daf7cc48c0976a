// The viewer windows' golden scenes, shown the same way on the headless display and on X11: the
// viewer waiting for the expert's screen (state 7), a synthetic remote screen at 75 percent, the
// same full screen, and the multi-monitor info window over three remote monitors. No GoogleTest
// here: the X11 child uses it too.
#pragma once

#include <functional>
#include <vector>

#include "customerui/viewer/tests/ViewerStage.h"

namespace customerui::viewertest {

using ViewerLook = std::function<void(const std::vector<pal::WindowHandle>&)>;

struct ViewerScene {
  const char* name;
  void (*show)(ViewerStage& stage, const ViewerLook& look);
};

inline void inFront(ViewerStage& stage, const ViewerLook& look, std::vector<pal::WindowHandle> windows) {
  pal::setForegroundWindow(stage.hwnd());
  pump();
  look(windows);
}

inline void viewingAt75(ViewerStage& stage) {
  stage.expertJoins();
  stage.viewing();
  stage.ui_->setScaleMode(4, 75);
  stage.viewer_->setVisible(true);
  pump();
}

// A 160 x 100 thumbnail of the synthetic screen: blue with a light window and a dark task bar.
inline std::shared_ptr<ZTImage> syntheticThumbnail() {
  auto image = std::make_shared<ZTImage>(160, 100, 32);
  if (image->allocate().isError()) return nullptr;
  for (int32_t y = 0; y < 100; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->getScanLine(y));
    for (int32_t x = 0; x < 160; ++x) {
      const bool window = x >= 20 && x < 100 && y >= 16 && y < 66;
      row[x] = y >= 92 ? 0x1E1E1E : window ? (y < 24 ? 0x3C3C3C : 0xEBEBEB) : 0x285AA0;
    }
  }
  return image;
}

inline const std::vector<ViewerScene>& viewerScenes() {
  static const std::vector<ViewerScene> all = {
      {"viewer-waiting",
       [](ViewerStage& stage, const ViewerLook& look) {
         stage.expertJoins();
         stage.ui_->startScreenPlayback(ViewerStage::kExpert);
         stage.viewer_->setVisible(true);
         inFront(stage, look, {stage.hwnd()});
       }},
      {"viewer-frame-75",
       [](ViewerStage& stage, const ViewerLook& look) {
         viewingAt75(stage);
         inFront(stage, look, {stage.hwnd()});
       }},
      {"viewer-full-screen",
       [](ViewerStage& stage, const ViewerLook& look) {
         stage.viewer_->setMonitors([] { return std::vector<pal::Rect>{{0, 0, 800, 600}}; });
         viewingAt75(stage);
         pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, 36231, 0);
         inFront(stage, look, {stage.hwnd()});
       }},
      {"viewer-multimon-info",
       [](ViewerStage& stage, const ViewerLook& look) {
         viewingAt75(stage);
         std::vector<ZTContainer> rects(3);
         const int32_t edges[3][4] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {3200, 0, 4480, 800}};
         for (int i = 0; i < 3; ++i) {
           rects[i].setInt32(u"left", edges[i][0]);
           rects[i].setInt32(u"top", edges[i][1]);
           rects[i].setInt32(u"right", edges[i][2]);
           rects[i].setInt32(u"bottom", edges[i][3]);
         }
         ZTContainer record;
         record.setContainerArray(u"displayRects", rects);
         stage.ui_->minimapParameterChangeEvent(record);
         pump();
         // The viewer brought to the front keeps the info window it owns above it.
         const pal::WindowHandle info = stage.viewer_->canvas()->infoWindow().getHwnd();
         pal::setForegroundWindow(stage.hwnd());
         pump();
         look({stage.hwnd(), info});
       }},
      {"viewer-mini-map",
       [](ViewerStage& stage, const ViewerLook& look) {
         viewingAt75(stage);
         stage.view_->thumbnail = syntheticThumbnail();
         stage.ui_->newThumbnailEvent(1);
         pump();
         ViewerCanvas& canvas = *stage.viewer_->canvas();
         canvas.fetchThumbnail();
         ZTContainer rect;
         rect.setInt32(u"right", 640);
         rect.setInt32(u"bottom", 400);
         ZTContainer record;
         record.setContainerArray(u"displayRects", std::vector<ZTContainer>{rect});
         stage.ui_->minimapParameterChangeEvent(record);
         pal::setForegroundWindow(stage.hwnd());
         pump();
         pal::Rect c;
         pal::getClientRect(canvas.getHwnd(), c);
         const int64_t middle = (static_cast<int64_t>(c.height() / 2) << 16) | (c.width() / 2);
         pal::sendMessage(canvas.getHwnd(), pal::win32::WM_LBUTTONDOWN_, 0x0001 | 0x0008, middle);  // left, Ctrl
         pump();
         look({stage.hwnd(), canvas.miniMap() ? canvas.miniMap()->window() : 0});
         pal::sendMessage(canvas.getHwnd(), pal::win32::WM_LBUTTONUP_, 0, middle);
         pump();
       }},
  };
  return all;
}

}  // namespace customerui::viewertest
