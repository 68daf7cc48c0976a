// A viewer endpoint for the programs that show a host's screen on an X display of their own (the
// end-to-end test's child, the glass-to-glass benchmark): the toolkit on X11, the session on the
// loopback multicast stand-in, a toolkit window at the display's origin and the View plug-in
// playing the host's screen into it. The toolkit's display choice holds for a process, so each
// such program is a process of its own.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "screenshare/viewer/CViewPlugin.h"

namespace viewerendpoint {

inline CViewPlugin*& paintedPlugin() {
  static CViewPlugin* plugin = nullptr;
  return plugin;
}

inline int64_t canvasProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == pal::win32::WM_PAINT_ && paintedPlugin()) {
    paintedPlugin()->paintDirtyAreas();
    pal::validateRect(window, nullptr);
    return 0;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

// Runs the window's messages for `ms`.
inline void pump(int32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < end);
}

struct Endpoint {
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t self = 0;
  pal::WindowHandle window = 0;
  std::shared_ptr<ZTDynamicThreadPool> executor = std::make_shared<ZTDynamicThreadPool>(u"ViewerEndpoint", 1, 2, 30);
  std::shared_ptr<CViewPlugin> plugin;

  ~Endpoint() {
    if (plugin) plugin->stopScreenPlayback();
    paintedPlugin() = nullptr;
    plugin.reset();
    if (session) session->leave();
  }
};

// 0, or the exit code: 2 no display, 3 no session, 4 the plug-in failed. `joined` runs once the
// participant id is known (before playback starts).
template <class Joined>
int start(Endpoint& e, const char* display, uint16_t port, int32_t host, pal::Size size, Joined joined) {
  if (!pal::x11test::selectX11(display)) return 2;
  if (channelpeer::join(port, e.session, e.self).isError()) return 3;
  joined(e.self);
  pal::WindowClassInfo info;
  info.name = u"ViewerCanvas";
  info.procedure = &canvasProc;
  pal::registerClass(info);
  pal::CreateWindowArgs args;
  args.className = u"ViewerCanvas";
  args.style = pal::win32::WS_VISIBLE_;
  args.width = size.cx;
  args.height = size.cy;
  e.window = pal::createWindowEx(args);
  if (!e.window) return 4;
  e.plugin = std::make_shared<CViewPlugin>(e.executor);
  e.plugin->setScreenChannelNumber(15);
  paintedPlugin() = e.plugin.get();
  if (e.plugin->setSession(e.session, e.self).isError()) return 4;
  if (e.plugin->setDisplayContext(static_cast<int32_t>(e.window)).isError()) return 4;
  if (e.plugin->setDisplayRect({0, 0, size.cx, size.cy}).isError()) return 4;
  const ZTResult started = e.plugin->startScreenPlayback(host);
  if (started.isError()) {
    std::fprintf(stderr, "startScreenPlayback: %s\n", channelpeer::describe(started).c_str());
    return 4;
  }
  return 0;
}

}  // namespace viewerendpoint
