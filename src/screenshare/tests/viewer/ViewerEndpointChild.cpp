// The viewer endpoint of the end-to-end test, in a process of its own because the toolkit's
// display choice holds for a process: it shows display B through the toolkit's X11 backend, joins
// the session on the loopback multicast stand-in and plays the host's screen into a toolkit
// window at B's origin, the same size as A. Then it answers the test step by step through files
// in the folder it is given:
//   writes viewer-id (its participant id);
//   shown-1 once B's window shows A's pixels (exactly in compression mode 0, each colour channel
//   within kLossyBound in the lossy modes); waits for changed, then shown-2 likewise;
//   waits for changed-back, then shown-3 likewise;
//   waits for input, then sends a click at (120, 80) and types "hello" through its capture;
//   waits for annotate, then drags the pen from (40, 140) to (200, 140) and writes annotated.
// argv: displayA displayB port hostId folder mode. Exit codes: 2 no display, 3 no session, 4 the
// plug-in failed, 5 the pixels never matched, 6 input failed, 9 a step timed out.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "screenshare/tests/viewer/ViewerEndpoint.h"
#include "screenshare/viewer/ZTViewerInputCapture.h"

namespace {

using viewerendpoint::pump;

bool exists(const std::string& file) { return std::ifstream(file).good(); }

bool awaitFile(const std::string& file) {
  for (int i = 0; i < 3000; ++i) {
    if (exists(file)) return true;
    pump(10);
  }
  return false;
}

// The most a colour channel shown may differ from the screen's in the lossy modes: the JPEG layer
// at the host's default quality on the test's photograph-like patch (its worst pixels come back
// 27 off in mode 1 and 39 in mode 3); text and flat colours differ by far more when stale.
constexpr int32_t kLossyBound = 48;
int32_t g_bound = 0;

int32_t channelDifference(uint32_t a, uint32_t b) {
  int32_t most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
  return most;
}

// B's window against A's screen, pixel for pixel, each channel within the bound.
bool matches(pal::desktop::Display& a, pal::WindowHandle window, int32_t w, int32_t h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  if (!a.capture({0, 0, w, h}, pixels.data(), w * 4)) return false;
  std::vector<uint32_t> shown;
  pal::Size size;
  if (!pal::readBackDisplayPixels(window, shown, size) || size.cx != w || size.cy != h) return false;
  for (size_t i = 0; i < shown.size(); ++i) {
    uint32_t real = 0;
    std::memcpy(&real, &pixels[i * 4], 4);
    if (channelDifference(real, shown[i]) > g_bound) return false;
  }
  return true;
}

bool awaitMatch(pal::desktop::Display& a, pal::WindowHandle window, int32_t w, int32_t h) {
  for (int i = 0; i < 600; ++i) {
    if (matches(a, window, w, h)) return true;
    pump(50);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  const std::string folder = argv[5];
  g_bound = std::atoi(argv[6]) == 0 ? 0 : kLossyBound;
  const int32_t host = std::atoi(argv[4]);
  std::shared_ptr<pal::desktop::Display> a = pal::desktop::openX11Display(argv[1]);
  if (!a) return 2;
  const pal::Size screen{320, 240};
  viewerendpoint::Endpoint endpoint;
  const int started = viewerendpoint::start(endpoint, argv[2], static_cast<uint16_t>(std::atoi(argv[3])), host, screen,
                                            [&](int32_t self) { channelpeer::writeValue(folder + "/viewer-id", self); });
  if (started != 0) return started;
  const pal::WindowHandle window = endpoint.window;
  CViewPlugin* plugin = endpoint.plugin.get();
  if (!awaitMatch(*a, window, screen.cx, screen.cy)) return 5;
  channelpeer::writeValue(folder + "/shown-1", 1);
  if (!awaitFile(folder + "/changed")) return 9;
  if (!awaitMatch(*a, window, screen.cx, screen.cy)) return 5;
  channelpeer::writeValue(folder + "/shown-2", 1);
  if (!awaitFile(folder + "/changed-back")) return 9;
  if (!awaitMatch(*a, window, screen.cx, screen.cy)) return 5;
  channelpeer::writeValue(folder + "/shown-3", 1);

  if (!awaitFile(folder + "/input")) return 9;
  if (plugin->startSendingInput().isError()) return 6;
  auto layout = std::shared_ptr<const pal::desktop::KeyboardLayout>(pal::desktop::KeyboardLayout::fromNames("us"));
  ZTViewerInputCaptureHandler capture(std::make_shared<ZTKeyboard>(layout), [&](const ZTInputEvent& e) {
    const ZTResult r = plugin->processInputEvent(e);
    if (r.isError()) std::fprintf(stderr, "processInputEvent: %s\n", channelpeer::describe(r).c_str());
  });
  namespace w = pal::win32;
  const int64_t at = (80 << 16) | 120;
  // The host's local user holds control until it has been idle for a second. The pointer stays
  // on one point: a further small move soon after the jump there would look like the local
  // user's hand and give control back.
  for (int i = 0; i < 4; ++i) {
    capture.handleMessage(w::WM_MOUSEMOVE_, 0, at);
    pump(700);
  }
  capture.handleMessage(w::WM_LBUTTONDOWN_, w::MK_LBUTTON_, at);
  pump(100);
  capture.handleMessage(w::WM_LBUTTONUP_, 0, at);
  pump(200);
  for (char c : std::string("hello")) {
    const uint64_t vk = static_cast<uint64_t>(c - 'a' + 'A');
    capture.handleMessage(w::WM_KEYDOWN_, vk, 1);
    pump(30);
    capture.handleMessage(w::WM_KEYUP_, vk, 1 | w::KF_UP_LPARAM_);
    pump(30);
  }
  channelpeer::writeValue(folder + "/sent", 1);

  if (!awaitFile(folder + "/annotate")) return 9;
  if (plugin->setCanAnnotate(true).isError() || plugin->setLocalAnnotationMode(1).isError()) return 6;
  capture.handleMessage(w::WM_LBUTTONDOWN_, w::MK_LBUTTON_, (140 << 16) | 40);
  for (int32_t x = 60; x <= 200; x += 20) {
    pump(20);
    capture.handleMessage(w::WM_MOUSEMOVE_, w::MK_LBUTTON_, (140 << 16) | x);
  }
  pump(20);
  capture.handleMessage(w::WM_LBUTTONUP_, 0, (140 << 16) | 200);
  pump(200);
  channelpeer::writeValue(folder + "/annotated", 1);
  if (!awaitFile(folder + "/done")) return 9;
  return 0;
}
