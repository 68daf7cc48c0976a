// The file-transfer windows' golden scenes, shown the same way on the headless display and on X11:
// the window with five rows (sending at 42 percent, received, sent, cancelled, failed) and its
// scroll bar, and the incoming-files window offering a folder and two files. No GoogleTest here:
// the X11 child uses it too.
#pragma once

#include <functional>
#include <vector>

#include "customerui/transfer/FTIncomingWindow.h"
#include "customerui/transfer/tests/TransferStage.h"

namespace customerui::transfertest {

using TransferLook = std::function<void(const std::vector<pal::WindowHandle>&)>;

struct TransferScene {
  const char* name;
  void (*show)(TransferStage& stage, const TransferLook& look);
};

inline void fiveRows(TransferStage& stage) {
  namespace kind = FileTransferUIEventKind;
  FakeFileTransferUI& m = *stage.adapter_;
  m.queue(kind::ePrepare, prepare(1, false, u"/home/carla/Documents/"));
  m.queue(kind::eStatus, status(1, false, 440402, 1048576, u"/home/carla/Documents/printer-log.txt"));
  m.queue(kind::ePrepare, prepare(2, true, u"/home/carla/Documents/", true));
  m.queue(kind::eStatus, status(2, true, 5120, 5120, u"/home/carla/Documents/driver.zip"));
  m.queue(kind::eDone, identity(2, true));
  m.queue(kind::ePrepare, prepare(3, false, u"/home/carla/Pictures/"));
  m.queue(kind::eStatus, status(3, false, 2048000, 2048000, u"/home/carla/Pictures/screen.png"));
  m.queue(kind::eDone, identity(3, false));
  m.queue(kind::ePrepare, prepare(4, false, u"/home/carla/"));
  m.queue(kind::eStatus, status(4, false, 100, 900, u"/home/carla/notes.txt"));
  m.queue(kind::eCanceled, identity(4, false));
  m.queue(kind::ePrepare, prepare(5, true, u"/home/carla/Documents/"));
  m.queue(kind::eError, failure(5, true, 4));
  // One drain per transfer keeps the rows in the order of their cookies.
  FileTransferUIEvents all;
  m.takeEvents(all);
  for (int32_t key = 0; key < 12; ++key) {
    if (!all.count(key)) continue;
    m.queued[key] = all[key];
    stage.drain();
  }
}

inline const std::vector<TransferScene>& transferScenes() {
  static const std::vector<TransferScene> all = {
      {"transfer-window-rows",
       [](TransferStage& stage, const TransferLook& look) {
         fiveRows(stage);
         stage.window_->showWindow();
         pal::setForegroundWindow(stage.hwnd());
         pump();
         look({stage.hwnd()});
       }},
      {"transfer-incoming",
       [](TransferStage& stage, const TransferLook& look) {
         FTIncomingWindow window;
         if (!window.createWindow(ZTResourceLibrary::getModuleHandle(), stage.hwnd(), false)) return;
         window.fill(stage.controls_.get(),
                     offer(3, {{u"/srv/Photos", true}, {u"/srv/report.pdf", false}, {u"/srv/README", false}}),
                     ZTString(u"/home/carla/Documents"));
         pal::showWindow(window.getHwnd(), pal::win32::SW_SHOW_);
         pal::setForegroundWindow(window.getHwnd());
         pump();
         look({window.getHwnd()});
       }},
  };
  return all;
}

}  // namespace customerui::transfertest
