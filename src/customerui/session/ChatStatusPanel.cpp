#include "customerui/session/ChatStatusPanel.h"

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"

ChatStatusPanel::~ChatStatusPanel() = default;

pal::RegionHandle ChatStatusPanel::makeRegion(int32_t width, int32_t height) {
  const int32_t w = width + 1, h = height + 1;
  const pal::RegionHandle square = pal::createRectRgn(0, 0, w, std::max(0, h - 14));
  const pal::RegionHandle rounded = pal::createRoundRectRgn(0, 0, w, h, 13, 13);
  const pal::RegionHandle region = pal::createRectRgn(0, 0, 0, 0);
  pal::combineRgn(region, square, rounded, pal::win32::RGN_OR_);
  pal::deleteObject(square);
  pal::deleteObject(rounded);
  return region;
}

void ChatStatusPanel::setBounds(const pal::Rect& bounds) {
  Panel::setBounds(bounds);
  updateRegion();
}

void ChatStatusPanel::updateRegion() {
  const pal::WindowHandle window = getHwnd();
  if (!window) return;
  pal::Rect r;
  pal::getWindowRect(window, r);
  const pal::RegionHandle region = makeRegion(r.width(), r.height());
  // The window owns the region given to it and lets the one before go.
  if (!pal::setWindowRgn(window, region, true)) {
    pal::deleteObject(region);
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - setting the window region failed",
          u"ChatStatusPanel::updateRegion()");
  }
}

void ChatStatusPanel::paintFace(pal::DcHandle dc, int32_t width, int32_t height) const {
  if (!dc) return;
  const pal::Rect all{0, 0, width, height};
  pal::setBkColor(dc, 0x93866C);
  pal::fillOpaque(dc, all);
  const int32_t middle = height / 2;
  uilib::gradientFill(dc, pal::Rect{0, 0, width, middle}, 0x454545, 0x333333, false);
  uilib::gradientFill(dc, pal::Rect{0, middle, width, height}, 0x2D2D2D, 0x434343, false);
  if (!icon_) return;
  pal::BitmapInfo info;
  if (!pal::getBitmapInfo(icon_, info)) return;
  const pal::DcHandle source = pal::createCompatibleDC(dc);
  const pal::GdiObject old = pal::selectObject(source, icon_);
  pal::alphaBlend(dc, width - 4 - info.width, height - 4 - info.height, info.width, info.height, source, 0, 0,
                  info.width, info.height, pal::BlendFunction{0, 0, 255, 1});
  pal::selectObject(source, old);
  pal::deleteDC(source);
}

void ChatStatusPanel::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  uilib::MemoryDC buffer(info.dc, client);
  paintFace(buffer.dc(), client.width(), client.height());
}
