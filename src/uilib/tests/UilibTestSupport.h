// Shared helpers of the toolkit's tests: the module windows are created for, a message pump,
// mouse messages delivered as the window system would route them, and a top-level window that
// records what reached it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/window/BaseWindow.h"

namespace uilibtest {

inline uilib::ModuleInstance module() { return ZTResourceLibrary::getModuleHandle(); }

inline int64_t packPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>(static_cast<uint16_t>(x)) | (static_cast<int64_t>(static_cast<uint16_t>(y)) << 16);
}
inline pal::Point unpackPoint(int64_t lParam) {
  return pal::Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// Runs what is queued for the calling thread; answers how many messages it dispatched.
inline int pump() {
  int count = 0;
  pal::Message m;
  while (pal::peekMessage(m)) {
    pal::dispatchMessage(m);
    ++count;
  }
  return count;
}

// A mouse message at a screen point, to the capture window if there is one, else to the window
// under the point, with the point in that window's client coordinates. Answers the target (0:
// none was under the point).
inline pal::WindowHandle mouse(uint32_t message, pal::Point screen, uint64_t keys = 0) {
  pal::WindowHandle target = pal::getCapture();
  if (!target) target = pal::windowFromPoint(screen);
  if (!target) return 0;
  pal::Point client = screen;
  pal::screenToClient(target, client);
  pal::sendMessage(target, message, keys, packPoint(client.x, client.y));
  return target;
}

// A top-level custom-frame window that records the commands and the messages it was told of.
class TopWindow : public uilib::BaseWindow {
 public:
  bool make(int32_t x, int32_t y, int32_t width, int32_t height, bool customFrame = true) {
    uilib::WindowCreateParams p;
    p.customFrame = customFrame;
    p.module = module();
    p.style = pal::win32::WS_POPUP_;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.minTrackSize = pal::Size{0, 0};
    p.maxTrackSize = pal::Size{10000, 10000};
    p.className = u"UilibTest.TopWindow";
    return create(p);
  }
  void onCommand(uint64_t wParam, int64_t lParam) override { commands.push_back({wParam, lParam}); }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    messages.push_back(message);
    return BaseWindow::onMessage(message, wParam, lParam, handled);
  }

  struct Command {
    uint64_t wParam;
    int64_t lParam;
  };
  std::vector<Command> commands;
  std::vector<uint32_t> messages;
};

}  // namespace uilibtest
