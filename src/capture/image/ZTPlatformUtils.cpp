#include "capture/image/ZTPlatformUtils.h"

#include <algorithm>
#include <mutex>

#include "pal/desktop/PalDisplay.h"

namespace {

std::mutex& displayLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<pal::desktop::Display>& currentDisplay() {
  static std::shared_ptr<pal::desktop::Display> display;
  return display;
}

ZTRect toRect(const pal::desktop::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

void ZTPlatformUtils::setDisplay(std::shared_ptr<pal::desktop::Display> display) {
  std::lock_guard<std::mutex> hold(displayLock());
  currentDisplay() = std::move(display);
}

std::shared_ptr<pal::desktop::Display> ZTPlatformUtils::getDisplay() {
  std::lock_guard<std::mutex> hold(displayLock());
  return currentDisplay();
}

ZTResult ZTPlatformUtils::getSystemColorTable(uint32_t* entries, int32_t byteSize) {
  if (!entries) return ZTError::eBadParameter;
  if (byteSize < 1024) {
    return ZTResult(ZTError::eBadParameter, u"%s -- buffer too small --", u"ZTPlatformUtils::getSystemColorTable()");
  }
  auto display = getDisplay();
  const pal::desktop::PixelFormat f = display ? display->format() : pal::desktop::PixelFormat{};
  if (!f.hasPalette) {
    return ZTResult(ZTError::eUnexpected, u"%s -- failed to get system palette --",
                    u"ZTPlatformUtils::getSystemColorTable()");
  }
  for (int32_t i = 0; i < 256; ++i) entries[i] = f.palette[i];
  return ZTError::eNoError;
}

std::shared_ptr<ZTPlatformUtils::SystemPalette> ZTPlatformUtils::createSystemPalette() {
  auto display = getDisplay();
  const pal::desktop::PixelFormat f = display ? display->format() : pal::desktop::PixelFormat{};
  // Without a stated size, a palette display offers one entry per colour of its depth.
  const int32_t colors = f.hasPalette ? (f.depth >= 8 ? 256 : (1 << std::max(f.depth, 0))) : 0;
  const int32_t size = std::min(f.paletteSize != 0 ? f.paletteSize : colors, 256);
  if (size <= 0) return nullptr;
  auto palette = std::make_shared<SystemPalette>();
  palette->entries.assign(f.palette.begin(), f.palette.begin() + size);
  palette->noCollapse.assign(static_cast<size_t>(size), false);
  const int32_t half = std::max(f.reservedColors, 0) / 2;
  for (int32_t i = half; i < size - half; ++i) palette->noCollapse[static_cast<size_t>(i)] = true;
  return palette;
}

int32_t ZTPlatformUtils::getDisplayBitsPerPixel() {
  auto display = getDisplay();
  return display ? display->format().bitsPerPixel : 0;
}

ZTPlatformUtils::DisplayFormat ZTPlatformUtils::getDisplayFormat() {
  auto display = getDisplay();
  if (!display) return {};
  const pal::desktop::PixelFormat f = display->format();
  return {f.bitsPerPixel, f.redMask, f.greenMask, f.blueMask};
}

ZTRect ZTPlatformUtils::getScreenRect(bool primaryOnly) {
  auto display = getDisplay();
  if (!display) return {};
  if (primaryOnly) {
    std::vector<pal::desktop::Rect> monitors;
    int32_t primary = 0;
    if (display->monitors(monitors, primary) && primary >= 0 && primary < static_cast<int32_t>(monitors.size())) {
      return {0, 0, monitors[primary].width(), monitors[primary].height()};
    }
  }
  return toRect(display->screenRect());
}

bool ZTPlatformUtils::inputDesktopSelected() {
  auto display = getDisplay();
  return !display || display->inputDesktopSelected();
}

void ZTPlatformUtils::selectInputDesktop() {
  auto display = getDisplay();
  if (display && !display->inputDesktopSelected()) display->selectInputDesktop();
}

ZTResult ZTPlatformUtils::getMonitorRects(std::vector<ZTRect>& rects, int32_t& primaryIndex) {
  auto display = getDisplay();
  std::vector<pal::desktop::Rect> monitors;
  if (!display || !display->monitors(monitors, primaryIndex)) return ZTError::eSomeError;
  for (const auto& m : monitors) rects.push_back(toRect(m));
  return ZTError::eNoError;
}
