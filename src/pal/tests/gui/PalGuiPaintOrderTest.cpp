#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"

namespace pal {
namespace {

// Paints its whole client area in the colour kept in its user data.
int64_t solidPaintProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m != win32::WM_PAINT_) return defWindowProc(w, m, wp, lp);
  PaintInfo paint;
  const DcHandle dc = beginPaint(w, paint);
  Rect client;
  getClientRect(w, client);
  const GdiObject brush = createSolidBrush(static_cast<Color>(getWindowLongPtr(w, win32::GWLP_USERDATA_)));
  fillRect(dc, client, brush);
  deleteObject(brush);
  endPaint(w, paint);
  return 0;
}

TEST(GuiPaintOrderTest, AParentPaintsBeforeItsChildWhicheverWasInvalidatedFirst) {
  WindowClassInfo info;
  info.name = u"GuiPaintOrderTest.Solid";
  info.procedure = &solidPaintProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = info.name;
  args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
  args.x = 6900;
  args.width = 60;
  args.height = 40;
  const WindowHandle parent = createWindowEx(args);
  args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_;
  args.x = 10;
  args.y = 10;
  args.width = 20;
  args.height = 20;
  args.parent = parent;
  const WindowHandle child = createWindowEx(args);
  ASSERT_TRUE(parent && child);
  setWindowLongPtr(parent, win32::GWLP_USERDATA_, rgb(0, 0, 255));
  setWindowLongPtr(child, win32::GWLP_USERDATA_, rgb(255, 0, 0));
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
  invalidateRect(child, nullptr, false);
  invalidateRect(parent, nullptr, false);  // queued after the child's
  while (peekMessage(m)) dispatchMessage(m);
  std::vector<uint32_t> pixels;
  Size size;
  ASSERT_TRUE(windowPixels(parent, pixels, size));
  EXPECT_EQ(pixels[static_cast<size_t>(20 * size.cx + 20)] & 0xFFFFFFu, 0xFF0000u) << "the child stays on top";
  EXPECT_EQ(pixels[static_cast<size_t>(5 * size.cx + 5)] & 0xFFFFFFu, 0x0000FFu);
  destroyWindow(parent);
}

}  // namespace
}  // namespace pal
