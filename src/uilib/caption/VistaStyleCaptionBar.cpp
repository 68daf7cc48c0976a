#include "uilib/caption/VistaStyleCaptionBar.h"

#include "pal/base/PalLastError.h"
#include "pal/exception/PalException.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr pal::Color kInactiveTint = pal::rgb(245, 245, 245);
constexpr uint8_t kInactiveAlpha = 63;
constexpr uint32_t kButtonStyle = WS_CHILD_ | WS_VISIBLE_ | BS_OWNERDRAW_;

// Lengths scaled once when the module is loaded.
const int32_t kIconMargin = scaleX(4);
const int32_t kIconSize = scaleX(16);
const int32_t kExtraReserve = scaleX(100);

StateBitmapIds idsFrom(uint32_t first) { return {first, first + 1, first + 2, first + 3, first + 4}; }

void logFailure(const char16_t* where) { ztResultFromWin32(where, static_cast<int32_t>(pal::lastError())).logError(); }

}  // namespace

int64_t VistaStyleCaptionBar::SysMenuButton::onNcHitTest(uint64_t, int64_t) { return HTCLIENT_; }

uint32_t VistaStyleCaptionBar::SysMenuButton::getExStyle() const { return WS_EX_TRANSPARENT_ | WS_EX_NOPARENTNOTIFY_; }

int64_t VistaStyleCaptionBar::SysMenuButton::onMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                                       bool& handled) {
  const pal::WindowHandle root = getRootParent(getHwnd());
  handled = true;
  if (message == WM_LBUTTONUP_ || message == WM_RBUTTONUP_) {
    pal::Rect r;
    pal::getWindowRect(getHwnd(), r);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const int64_t packed =
        static_cast<int64_t>(static_cast<uint16_t>(x)) | (static_cast<int64_t>(static_cast<uint16_t>(y)) << 16);
    if (root) pal::sendMessage(root, 0x313, 0, packed);
    return 0;
  }
  if (message == WM_LBUTTONDBLCLK_) {
    if (root) pal::postWindowMessage(root, WM_SYSCOMMAND_, SC_CLOSE_, 0);
    return 0;
  }
  return Panel::onMessage(message, wParam, lParam, handled);
}

VistaStyleCaptionBar::VistaStyleCaptionBar(bool iconKind) : iconKind_(iconKind) { extraButtons_.reserve(3); }

VistaStyleCaptionBar::~VistaStyleCaptionBar() {
  if (font_) pal::deleteObject(font_);
  if (icon_) pal::deleteObject(icon_);
  extraButtons_.clear();
}

bool VistaStyleCaptionBar::create(ModuleInstance module, pal::WindowHandle parent, int32_t x, int32_t y, int32_t width,
                                  int32_t height, const ZTString& title, bool visible) {
  if (!module) return false;
  if (!Panel::create(module, parent, kPanelId, pal::Rect{x, y, x + width, y + height})) {
    logFailure(u"VistaStyleCaptionBar::create()");
    return false;
  }
  setText(title);
  pal::Rect client;
  if (!getHwnd() || !pal::getClientRect(getHwnd(), client)) return false;
  reloadIcon();
  if (!sysMenu_.create(module, getHwnd(), kSysMenuId, pal::Rect{x + 4, y + 4, x + 20, y + 20})) {
    logFailure(u"VistaStyleCaptionBar::create()");
    return false;
  }
  sysMenu_.show(true);
  if (!createButtons(module, client, visible)) return false;
  addChild(&sysMenu_);
  if (showMinimize_) addChild(&minimize_);
  if (showMaximize_) addChild(&maximize_);
  addChild(&close_);
  setActive(true);
  show(true);
  captionHeight_ = kCaptionHeight;
  font_ = createUIFont(-11, FW_NORMAL_);
  created_ = true;
  return true;
}

bool VistaStyleCaptionBar::createButtons(ModuleInstance module, const pal::Rect& client, bool visible) {
  const pal::WindowHandle bar = getHwnd();
  const int32_t top = client.top + 2;
  if (showMinimize_ && !minimize_.create(module, bar, 0, kButtonStyle, client.right - 104, top, kMinimizeId,
                                         idsFrom(11400), 36405, 36405, 0, visible, true))
    return false;
  if (showMaximize_) {
    const ToggleButton::Position untoggled{idsFrom(11408), 36413, 36413};
    const ToggleButton::Position toggled{idsFrom(11416), 36421, 36421};
    if (!maximize_.create(module, bar, 0, kButtonStyle, client.right - 78, top, kMaximizeId, untoggled, toggled, false,
                          0, visible, true))
      return false;
  }
  return close_.create(module, bar, 0, kButtonStyle, client.right - 52, top, kCloseId, idsFrom(11424), 36429, 36429, 0,
                       visible, true);
}

void VistaStyleCaptionBar::refreshTexts() {
  minimize_.refreshTexts();
  maximize_.refreshTexts();
  close_.refreshTexts();
}

int64_t VistaStyleCaptionBar::onNcHitTest(uint64_t wParam, int64_t lParam) {
  (void)wParam;
  pal::Rect r;
  if (!pal::getWindowRect(getHwnd(), r)) return HTNOWHERE_;
  return r.contains(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF))
             ? HTTRANSPARENT_
             : HTNOWHERE_;
}

void VistaStyleCaptionBar::placeAtTopOf(const pal::Rect& client, int32_t borderX, int32_t borderY) {
  if (!isCreated()) return;
  const int32_t top = client.top + borderY;
  setBoundsAndLayout(pal::Rect{client.left + borderX, top, client.right - borderX, top + captionHeight_});
}

pal::Rect VistaStyleCaptionBar::areaBelow(const pal::Rect& client, int32_t borderX, int32_t borderY) const {
  return pal::Rect{client.left + borderX, client.top + borderY + captionHeight_, client.right - borderX,
                   client.bottom - borderY};
}

void VistaStyleCaptionBar::setBoundsAndLayout(const pal::Rect& bounds) {
  BaseWindow::setBounds(bounds);
  const int32_t w = close_.getWidth();
  int32_t k = static_cast<int32_t>(children().size()) - 1;
  for (IWinControl* child : children()) {
    if (child == &sysMenu_) {
      child->setBounds(pal::Rect{bounds.left + 4, bounds.top + 4, bounds.left + 20, bounds.top + 20});
      continue;
    }
    const int32_t x = bounds.right - k * (w + 2) - (pal::getSystemMetrics(SM_CXFRAME_) + 2);
    pal::setWindowPos(child->getHwnd(), 0, x, 4, 0, 0, SWP_NOACTIVATE_ | SWP_NOZORDER_ | SWP_NOSIZE_);
    --k;
  }
  if (!extraButtons_.empty()) {
    int32_t x = bounds.right - extraButtonsWidth();
    for (const auto& button : extraButtons_) {
      const int32_t width = button->getBounds().width();
      button->setBounds(pal::Rect{x, 2, x + width, captionHeight_ - 2});
      x += width + 2;
    }
  }
  updateRegion();
}

int32_t VistaStyleCaptionBar::extraButtonsWidth() const {
  if (extraButtons_.empty()) return 0;
  int32_t total = kExtraReserve;
  for (const auto& button : extraButtons_) total += button->getBounds().width() + 4;
  return total;
}

void VistaStyleCaptionBar::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  const auto update = [&](auto& button, bool shown) {
    if (!shown || button.isActive() == active) return;
    button.setActive(active);
    button.redraw();
  };
  update(minimize_, showMinimize_);
  update(maximize_, showMaximize_);
  update(close_, true);
  redraw();
}

void VistaStyleCaptionBar::setMode(int32_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  maximize_.setToggled(mode != kModeNormal);
  maximize_.redraw();
}

void VistaStyleCaptionBar::onMaximizeToggle(uint64_t wParam, int64_t lParam) {
  maximize_.toggle();
  const uint64_t command = maximize_.isToggled() ? kMaximizeCommand : kRestoreCommand;
  if (const pal::WindowHandle parent = getParent())
    pal::postWindowMessage(parent, WM_COMMAND_, (wParam & 0xFFFF0000u) | command, lParam);
}

void VistaStyleCaptionBar::addButton(const std::shared_ptr<IWinControl>& button) {
  if (!button) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
    return;
  }
  if (!button->getHwnd() || !pal::isWindow(button->getHwnd())) return;
  button->setParent(getHwnd());
  extraButtons_.push_back(button);
}

std::shared_ptr<IWinControl> VistaStyleCaptionBar::findButton(int32_t controlId) const {
  for (const auto& button : extraButtons_)
    if (pal::getWindowLongPtr(button->getHwnd(), GWLP_ID_) == controlId) return button;
  return {};
}

void VistaStyleCaptionBar::reloadIcon() {
  if (icon_) pal::deleteObject(icon_);
  icon_ = GraphicControl::loadPremultipliedBitmap(ZTResourceLibrary::getModuleHandle(), iconKind_ ? 12085 : 12084,
                                                  kIconSize, kIconSize);
}

void VistaStyleCaptionBar::updateRegion() {
  const pal::WindowHandle parent = getParent();
  if (parent && (pal::getWindowLongPtr(parent, GWL_STYLE_) & WS_CHILD_)) return;
  pal::Rect r;
  if (!pal::getWindowRect(getHwnd(), r)) return;
  const int32_t w = r.width() + 1, h = r.height() + 1;
  pal::RegionHandle region = pal::createRectRgn(0, mode_ == kModeFullScreen ? 0 : 14, w, h);
  if (mode_ != kModeFullScreen) {
    const pal::RegionHandle round = pal::createRoundRectRgn(0, 0, w, h, 13, 13);
    pal::combineRgn(region, region, round, RGN_OR_);
    pal::deleteObject(round);
  }
  if (!pal::setWindowRgn(getHwnd(), region, true)) {
    ztResultFromWin32(u"VistaStyleCaptionBar::updateRegion()", static_cast<int32_t>(pal::lastError())).logWarning();
    pal::deleteObject(region);
  }
  region_ = 0;  // the window owns it
}

void VistaStyleCaptionBar::drawTitle(pal::DcHandle dc, const pal::Rect& client) {
  ZTString title;
  getText(title);
  if (!font_ || title.empty()) return;
  const pal::GdiObject oldFont = pal::selectObject(dc, font_);
  const pal::Color oldColor = pal::setTextColor(dc, pal::rgb(255, 255, 255));
  const int32_t oldMode = pal::setBkMode(dc, TRANSPARENT_);
  pal::Rect measured;
  pal::drawText(dc, title.c_str(), -1, measured, DT_CALCRECT_ | DT_SINGLELINE_ | DT_NOPREFIX_);
  const int32_t left = kIconSize + 2 * kIconMargin;
  const int32_t top = (client.height() - measured.height()) / 2;
  pal::Rect box{left, top, std::min(left + measured.width(), client.right - extraButtonsWidth() - 4),
                top + measured.height()};
  pal::drawText(dc, title.c_str(), -1, box, DT_END_ELLIPSIS_ | DT_NOPREFIX_ | DT_SINGLELINE_);
  pal::setBkMode(dc, oldMode);
  pal::setTextColor(dc, oldColor);
  pal::selectObject(dc, oldFont);
}

void VistaStyleCaptionBar::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  const pal::DcHandle memory = pal::createCompatibleDC(info.dc);
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(info.dc, client.width(), client.height());
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  uiFillSolidRect(memory, &client, pal::rgb(51, 51, 51));
  const pal::Rect lower{0, 13, client.right, client.bottom};
  uiFillSolidRect(memory, &lower, pal::rgb(0, 0, 0));
  gradientFill(memory, pal::Rect{0, 0, client.right, client.bottom - 5}, pal::rgb(44, 44, 44), pal::rgb(0, 0, 0),
               false);
  if (icon_) GraphicControl::drawAlphaBitmap(memory, kIconMargin, kIconMargin, kIconSize, kIconSize, icon_, 255);
  drawTitle(memory, client);
  if (!active_)
    GraphicControl::fillTranslucentRect(memory, 0, 0, client.width(), client.height(), kInactiveTint, kInactiveAlpha);
  pal::bitBlt(info.dc, 0, 0, client.width(), client.height(), memory, 0, 0, SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

}  // namespace uilib
