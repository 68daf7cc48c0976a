/*
 * Opens a navigation map of the remote screen on a Ctrl press in the canvas and closes it on the
 * next left release. The map asks ViewMapViewer which part of the source is visible and scrolls
 * the view through it, while its picture is a copy of the canvas's last thumbnail. A process-wide
 * mark joins press and release, so filterMiniMap has to see both messages.
 */
#include "customerui/viewer/ViewerMiniMap.h"

#include <cstring>

#include "capture/image/ZTImage.h"
#include "customerui/viewer/ViewerCanvas.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "screenshare/viewer/IView.h"

pal::Rect ViewMapViewer::visibleArea(const pal::Size& destination) {
  ZTRect source;
  // With no view, or when the transform fails, the whole destination counts as visible.
  if (view_ && !view_->transformDstToSrc(ZTRect{0, 0, destination.cx, destination.cy}, source).isError())
    return pal::Rect{source.left, source.top, source.right, source.bottom};
  return pal::Rect{0, 0, destination.cx, destination.cy};
}

double ViewMapViewer::zoomFactor() {
  double scale = 1.0;
  if (view_ && view_->getScale(scale).isError()) scale = 1.0;
  return scale;
}

void ViewMapViewer::scrollTo(const pal::Rect& area) {
  // The view is moved opposite to the area: a corner at 300, 200 becomes a translation of -300,
  // -200.
  if (view_) view_->setTranslation(-area.left, -area.top);
}

void ViewMapViewer::scrollBy(int32_t dx, int32_t dy) {
  if (view_) view_->scroll(dx, dy);
}

std::shared_ptr<uilib::WindowImage> toWindowImage(const ZTImage& image) {
  if (image.getBitsPerPixel() != 32) return nullptr;
  std::shared_ptr<uilib::WindowImage> out = uilib::WindowImage::create(image.getWidth(), image.getHeight());
  if (!out) return nullptr;
  for (int32_t y = 0; y < image.getHeight(); ++y) {
    const uint8_t* row = image.getScanLine(y);
    if (!row) return nullptr;
    for (int32_t x = 0; x < image.getWidth(); ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, row + 4 * x, 4);
      // The top byte is dropped, so the map gets plain colour without alpha.
      out->setPixel(x, y, pixel & 0x00FFFFFF);
    }
  }
  return out;
}

// ---- the canvas's part ----

namespace {

// One mark for the process: the press that showed the map, whichever canvas saw it.
bool gMiniMapMarked = false;

}  // namespace

bool ViewerCanvas::miniMapMarked() { return gMiniMapMarked; }

bool ViewerCanvas::filterMiniMap(uint32_t message, uint64_t wParam, int64_t lParam) {
  using namespace pal::win32;
  if (message == WM_LBUTTONDOWN_ && (wParam & MK_CONTROL_) && link_ && view_) {
    // Each half is read as signed 16 bits, so 0xFFFF becomes -1 and not 65535.
    pal::Point at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    pal::clientToScreen(getHwnd(), at);
    gMiniMapMarked = true;
    showMiniMap(true, at.x, at.y);
    return true;
  }
  // Neither Ctrl nor the view is asked for here: the map must close even if Ctrl was let go before
  // the button.
  if (message == WM_LBUTTONUP_ && gMiniMapMarked) {
    gMiniMapMarked = false;
    showMiniMap(false, 0, 0);
    return true;
  }
  return false;
}

void ViewerCanvas::showMiniMap(bool show, int32_t x, int32_t y) {
  if (!view_) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s", u"ViewerCanvas::showMiniMap() - _pView.get() is NULL");
    return;
  }
  if (!miniMap_) return;
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  miniMap_->setSrcRects(displays_);
  miniMap_->setDstSize(pal::Size{c.width(), c.height()});
  if (!show) {
    miniMap_->dismiss(true, 0);
    return;
  }
  const std::shared_ptr<uilib::WindowImage> image = remoteThumbnail_ ? toWindowImage(*remoteThumbnail_) : nullptr;
  if (!image) return;  // nothing to show before the first thumbnail
  miniMap_->setThumbnailImage(image);
  miniMap_->showAt(pal::Point{x, y});
}
