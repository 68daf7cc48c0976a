#include "uilib/button/BitmapButton.h"

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr pal::Color kMagenta = 0xFF00FF;
constexpr pal::Color kFadeColor = pal::rgb(245, 245, 245);
constexpr uint8_t kFadeAlpha = 63;

bool pointInClient(pal::WindowHandle window, int64_t lParam) {
  pal::Rect client;
  pal::getClientRect(window, client);
  return client.contains(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
}

void drawPlainOrShaped(bool shaped, pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y) {
  if (shaped)
    drawTransparentBitmap(dc, bitmap, x, y, kMagenta);
  else
    drawBitmap(dc, bitmap, x, y);
}

void loadSet(std::array<Bitmap, 5>& set, const StateBitmapIds& ids) {
  for (size_t i = 0; i < set.size(); ++i) {
    if (ids[i])
      set[i].load(ZTResourceLibrary::getModuleHandle(), ids[i]);
    else
      set[i].free();
  }
}

}  // namespace

BitmapButtonBase::~BitmapButtonBase() {
  if (tip_) tip_->hide();
  tip_.reset();
}

void BitmapButtonBase::enable() {
  state_ = kNormal;
  if (!hwnd_ || !pal::isWindow(hwnd_)) return;
  pal::enableWindow(hwnd_, true);
  pal::invalidateRect(hwnd_, nullptr, false);
}

void BitmapButtonBase::disable() {
  state_ = kDisabled;
  if (!hwnd_ || !pal::isWindow(hwnd_)) return;
  pal::enableWindow(hwnd_, false);
  pal::invalidateRect(hwnd_, nullptr, false);
}

void BitmapButtonBase::drawItem(const pal::DrawItemStruct& item) {
  if (!item.dc) return;
  int32_t state = kNormal;
  if (item.itemState & ODS_DISABLED_)
    state = kDisabled;
  else if (item.itemState & ODS_SELECTED_)
    state = kPressed;
  else if (hover_)
    state = kHover;
  if (state != state_ && notify_ && pal::isWindow(notifyTarget_))
    pal::postWindowMessage(notifyTarget_, kStateChangedMessage, 0, 0);
  state_ = state;
  draw(item.dc, pal::Point{item.itemRect.left, item.itemRect.top});
}

bool BitmapButtonBase::createWindow(uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t controlId,
                                    const ZTString& text, const Bitmap& normal) {
  pal::CreateWindowArgs args;
  args.exStyle = exStyle;
  args.className = u"BUTTON";
  args.text = text.c_str();
  args.style = style;
  args.x = x;
  args.y = y;
  args.width = normal.width();
  args.height = normal.height();
  args.parent = parent_;
  args.id = controlId;
  hwnd_ = pal::createWindowEx(args);
  if (!hwnd_) return false;
  id_ = controlId;
  subclass(&BitmapButtonBase::windowProc);
  return true;
}

void BitmapButtonBase::finishCreate(int32_t initialState, bool visible, bool shaped, pal::BitmapHandle regionSource,
                                    uint32_t tipId) {
  state_ = initialState;
  shaped_ = shaped;
  if (shaped && (region_ = regionFromBitmap(regionSource))) pal::setWindowRgn(hwnd_, region_, true);
  if (tipId) tip_ = std::make_unique<Tip>(module_, parent_, tipId);
  pal::enableWindow(hwnd_, state_ != kDisabled);
  pal::showWindow(hwnd_, visible ? SW_SHOW_ : SW_HIDE_);
}

int64_t BitmapButtonBase::dialogCode(pal::WindowHandle window, uint64_t wParam, int64_t lParam) {
  return previous_ ? (pal::callWindowProc(previous_, window, WM_GETDLGCODE_, wParam, lParam) & ~int64_t{2}) : 0;
}

int64_t BitmapButtonBase::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = fromWindow<BitmapButtonBase>(window);
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  return self->onMessage(window, message, wParam, lParam);
}

int64_t BitmapButtonBase::onMouseButton(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (isTabStopWindow(window)) return callPrevious(window, message, wParam, lParam);
  if (message == WM_LBUTTONDOWN_) {
    if (!pal::getCapture()) pal::setCapture(window);
    return 0;
  }
  if (pal::getCapture() == window) {
    pal::releaseCapture();
    // Only a release inside the button clicks it.
    if (pointInClient(window, lParam))
      pal::postWindowMessage(parent_, WM_COMMAND_, static_cast<uint64_t>(id_ & 0xFFFF), static_cast<int64_t>(window));
  }
  return 0;
}

int64_t BitmapButtonBase::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_ERASEBKGND_: return -1;
    case WM_MOUSEACTIVATE_:
      return isTabStopWindow(window) ? callPrevious(window, message, wParam, lParam) : MA_NOACTIVATE_;
    case WM_DRAWITEM_:
      if (const pal::DrawItemStruct* item = ownDrawItem(window, lParam)) {
        drawItem(*item);
        return 1;
      }
      break;
    case WM_CONTEXTMENU_:
      if (contextMenuToRoot(window, wParam, lParam)) return 0;
      break;
    case WM_GETDLGCODE_:
      if (isTabStopWindow(window)) break;
      return dialogCode(window, wParam, lParam);
    case WM_MOUSEMOVE_: {
      trackHoverAndLeave(window);
      break;
    }
    case WM_LBUTTONDOWN_:
    case WM_LBUTTONUP_: return onMouseButton(window, message, wParam, lParam);
    case WM_MOUSEHOVER_:
      hover_ = true;
      pal::invalidateRect(window, nullptr, false);
      if (tip_) tip_->followHover(true, isDisabled());
      break;
    case WM_MOUSELEAVE_:
      hover_ = false;
      pal::invalidateRect(window, nullptr, false);
      if (tip_) tip_->followHover(false, false);
      break;
    default: break;
  }
  return callPrevious(window, message, wParam, lParam);
}

Button::~Button() {
  text_.clear();
  for (Bitmap& b : bitmaps_) b.free();
}

bool Button::create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style, int32_t x,
                    int32_t y, int32_t controlId, const StateBitmapIds& bitmaps, uint32_t textId, uint32_t tipId,
                    int32_t initialState, bool visible, bool shaped) {
  module_ = module;
  parent_ = parent;
  if (textId) text_.fromRes(textId, u"");
  Bitmap normal;
  normal.load(ZTResourceLibrary::getModuleHandle(), bitmaps[kNormal]);
  if (!createWindow(exStyle, style, x, y, controlId, text_, normal)) return false;
  bitmapIds_ = bitmaps;
  textId_ = textId;
  tipId_ = tipId;
  loadSet(bitmaps_, bitmaps);
  const size_t regionState = initialState >= 0 && initialState < 5 ? static_cast<size_t>(initialState) : 0;
  finishCreate(initialState, visible, shaped, bitmaps_[regionState].handle(), tipId);
  return true;
}

void Button::draw(pal::DcHandle dc, pal::Point at) {
  if (state_ < 0 || state_ >= 5) return;
  drawStateBitmap(dc, bitmaps_[static_cast<size_t>(state_)].handle(), at.x, at.y);
}

bool Button::setResources(const StateBitmapIds& bitmaps, uint32_t textId, uint32_t tipId) {
  bitmapIds_ = bitmaps;
  textId_ = textId;
  tipId_ = tipId;
  loadSet(bitmaps_, bitmaps);
  refreshTexts();
  return true;
}

void Button::drawStateBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y) {
  drawPlainOrShaped(shaped_, dc, bitmap, x, y);
}

void Button::refreshTexts() {
  if (textId_) {
    text_.fromRes(textId_, u"");
    if (hwnd_) pal::setWindowText(hwnd_, text_.c_str());
  }
  if (tip_) tip_->setTextRes(tipId_);
}

ToggleButton::~ToggleButton() {
  text_.clear();
  for (auto& set : bitmaps_)
    for (Bitmap& b : set) b.free();
}

bool ToggleButton::create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style, int32_t x,
                          int32_t y, int32_t controlId, const Position& untoggled, const Position& toggled,
                          bool initiallyToggled, int32_t initialState, bool visible, bool shaped) {
  module_ = module;
  parent_ = parent;
  positions_[0] = untoggled;
  positions_[1] = toggled;
  toggled_ = initiallyToggled ? 1 : 0;
  const Position& initial = positions_[toggled_];
  if (initial.textId > 0) text_.fromRes(initial.textId, u"");  // shown as it stands, never a format
  Bitmap normal;
  normal.load(ZTResourceLibrary::getModuleHandle(), untoggled.bitmaps[kNormal]);
  if (!createWindow(exStyle, style, x, y, controlId, text_, normal)) return false;
  loadSet(bitmaps_[0], untoggled.bitmaps);
  loadSet(bitmaps_[1], toggled.bitmaps);
  const size_t regionState = initialState >= 0 && initialState < 5 ? static_cast<size_t>(initialState) : 0;
  finishCreate(initialState, visible, shaped, bitmaps_[0][regionState].handle(), initial.tipId);
  return true;
}

void ToggleButton::draw(pal::DcHandle dc, pal::Point at) {
  if (state_ < 0 || state_ >= 5) return;
  drawPlainOrShaped(shaped_, dc, bitmaps_[static_cast<size_t>(toggled_)][static_cast<size_t>(state_)].handle(), at.x,
                    at.y);
}

void ToggleButton::toggle() { setToggled(toggled_ == 0); }

void ToggleButton::setToggled(bool toggled) {
  toggled_ = toggled ? 1 : 0;
  if (tip_) tip_->setTextRes(positions_[toggled_].tipId);
  if (hwnd_) pal::invalidateRect(hwnd_, nullptr, false);
}

void ToggleButton::refreshTexts() {
  if (tip_) tip_->setTextRes(positions_[toggled_].tipId);
}

int64_t ToggleButton::dialogCode(pal::WindowHandle, uint64_t, int64_t) { return 0; }

void drawFaded(pal::DcHandle dc, pal::Point at, int32_t width, int32_t height,
               const std::function<void(pal::DcHandle dc, pal::Point at)>& base) {
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  if (!memory) return;
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(dc, width, height);
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  base(memory, pal::Point{0, 0});
  GraphicControl::fillTranslucentRect(memory, 0, 0, width, height, kFadeColor, kFadeAlpha);
  pal::bitBlt(dc, at.x, at.y, width, height, memory, 0, 0, SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

}  // namespace uilib
