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
         // The info window stays over the viewer that owns it (X keeps no owned window above its owner).
         const pal::WindowHandle info = stage.viewer_->canvas()->infoWindow().getHwnd();
         pal::setForegroundWindow(stage.hwnd());
         pump();
         pal::showWindow(info, pal::win32::SW_HIDE_);
         pal::showWindow(info, pal::win32::SW_SHOWNA_);
         look({stage.hwnd(), info});
       }},
  };
  return all;
}

}  // namespace customerui::viewertest
