/*
 * Builds the strip as a child panel, cuts its window to shape and paints it through a memory
 * buffer. create loads the two corner images along with their sizes, which paint needs to place
 * the right one. A change of size goes through updateLayout, which recomputes the region from the
 * actual window rectangle before asking for a repaint. The bitmaps belong to the panel, while the
 * region passes to the window.
 */
#include "uilib/status/StatusPanel.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTResult.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

using namespace pal::win32;

namespace {

// Width and height are written only when the bitmap loads and can be queried; otherwise the
// caller's values stay as they were.
pal::BitmapHandle loadStatusImage(ModuleInstance module, uint16_t id, int32_t& width, int32_t& height) {
  const pal::BitmapHandle image = GraphicControl::loadPremultipliedBitmap(module, id, 0, 0);
  pal::BitmapInfo info;
  if (image && pal::getBitmapInfo(image, info)) {
    width = info.width;
    height = info.height;
  }
  return image;
}

}  // namespace

StatusPanel::~StatusPanel() {
  if (left_) pal::deleteObject(left_);
  if (right_) pal::deleteObject(right_);
}

bool StatusPanel::create(ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect) {
  const bool made = Panel::create(module, parent, kControlId, rect);
  // Both images are loaded whether or not the window was made; the destructor frees them in either
  // case.
  left_ = loadStatusImage(module, kLeftImage, leftWidth_, leftHeight_);
  right_ = loadStatusImage(module, kRightImage, rightWidth_, rightHeight_);
  if (made) pal::showWindow(getHwnd(), SW_SHOW_);
  return made;
}

void StatusPanel::setBoundsAndLayout(const pal::Rect& rect) {
  setBounds(rect);
  updateLayout();
}

void StatusPanel::updateLayout() {
  pal::Rect client;
  if (!getHwnd() || !pal::getClientRect(getHwnd(), client)) return;
  updateRegion();
  pal::invalidateRect(getHwnd(), nullptr, true);
}

// Unites a plain rectangle, which stops 14 pixels short of the bottom, with a rounded one of full
// height: the rectangle squares off the top corners and only the lower ones stay round. For a
// window 40 high, h is 41 and the rectangle ends at 27.
void StatusPanel::updateRegion() {
  pal::Rect window;
  if (!pal::getWindowRect(getHwnd(), window)) return;
  const int32_t w = window.width() + 1, h = window.height() + 1;
  const pal::RegionHandle region = pal::createRectRgn(0, 0, w, h - 14);
  const pal::RegionHandle round = pal::createRoundRectRgn(0, 0, w, h, 13, 13);
  pal::combineRgn(region, region, round, RGN_OR_);
  pal::deleteObject(round);
  // On success the system takes over the region, so it is deleted only when the call fails;
  // region_ must never be deleted.
  if (!pal::setWindowRgn(getHwnd(), region, true)) {
    pal::deleteObject(region);
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"StatusPanel::updateRegion()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    return;
  }
  region_ = region;  // the window owns it now
}

void StatusPanel::paint(const pal::PaintInfo& info) {
  pal::Rect r;
  if (!info.dc || !pal::getClientRect(getHwnd(), r)) return;
  MemoryDC buffer(info.dc, r);
  const pal::DcHandle dc = buffer.dc();
  const pal::GdiObject ground = pal::createSolidBrush(pal::rgb(0x33, 0x33, 0x33));
  pal::fillRect(dc, r, ground);
  pal::deleteObject(ground);
  // Both bands share this edge, so an odd height leaves no gap: 41 rows split into 20 above and 21
  // below.
  const int32_t middle = (r.top + r.bottom) / 2;
  gradientFill(dc, pal::Rect{r.left, r.top, r.right, middle}, pal::rgb(0x45, 0x45, 0x45), pal::rgb(0x33, 0x33, 0x33),
               false);
  gradientFill(dc, pal::Rect{r.left, middle, r.right, r.bottom}, pal::rgb(0x2D, 0x2D, 0x2D), pal::rgb(0x43, 0x43, 0x43),
               false);
  if (showLeft_ && left_) GraphicControl::drawAlphaBitmap(dc, r.left + 4, r.top + 4, left_, 255);
  // Measured back from the far corner to leave a 4 pixel margin: in a strip 200 wide, an image 32
  // wide starts at 164.
  if (showRight_ && right_)
    GraphicControl::drawAlphaBitmap(dc, r.right - rightWidth_ - 4, r.bottom - rightHeight_ - 4, right_, 255);
}

}  // namespace uilib
