// The other process of the X11 test: paints a scene on the X display named in argv[1] and exits
// 0 when the X window shows exactly the headless image (2: no display, 3: no pixels, 4: sizes
// differ, 5: pixels differ).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {
int64_t sceneProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  const TriVertex v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {64, 48, 0, 0, 0xFF00, 0}};
  const GradientRect g{0, 1};
  gradientFill(dc, v, {&g, 1}, win32::GRADIENT_FILL_RECT_V_);
  const GdiObject brush = createSolidBrush(rgb(250, 240, 10));
  selectObject(dc, brush);
  ellipse(dc, 4, 4, 30, 30);
  selectObject(dc, getStockObject(win32::WHITE_BRUSH_));
  deleteObject(brush);
  setBkMode(dc, win32::TRANSPARENT_);
  setTextColor(dc, rgb(255, 255, 255));
  Rect r{0, 20, 64, 48};
  drawText(dc, u"X11 &ok", -1, r, win32::DT_CENTER_ | win32::DT_SINGLELINE_);
  endPaint(window, paint);
  return 0;
}

WindowHandle paintScene() {
  WindowClassInfo info;
  info.name = u"PalGuiX11Test";
  info.procedure = &sceneProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = u"PalGuiX11Test";
  args.style = win32::WS_VISIBLE_;
  args.x = 10;
  args.y = 10;
  args.width = 64;
  args.height = 48;
  const WindowHandle w = createWindowEx(args);
  updateWindow(w);
  return w;
}

}  // namespace
}  // namespace pal

int main(int argc, char** argv) {
  using namespace pal;
  if (argc < 2) return 1;
  bool opened = false;
  for (int i = 0; i < 100 && !opened; ++i) {
    opened = selectDisplay(DisplayKind::X11, argv[1]);
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!opened) return 2;
  const WindowHandle w = paintScene();
  std::vector<uint32_t> expected, shown;
  Size size, shownSize;
  if (!windowPixels(w, expected, size) || !readBackDisplayPixels(w, shown, shownSize)) return 3;
  if (!(size == shownSize)) return 4;
  size_t differ = 0;
  for (size_t i = 0; i < expected.size(); ++i) differ += (expected[i] & 0x00FFFFFFu) != shown[i];
  return differ == 0 ? 0 : 5;
}
