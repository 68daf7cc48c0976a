#include "uilib/button/ButtonEx.h"

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {

int64_t packedPoint(pal::Point p) {
  return static_cast<int64_t>(static_cast<uint16_t>(p.x)) | (static_cast<int64_t>(static_cast<uint16_t>(p.y)) << 16);
}

bool pointInClientArea(pal::WindowHandle window, int64_t lParam) {
  pal::Rect client;
  pal::getClientRect(window, client);
  return client.contains(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
}

}  // namespace

ButtonEx::Pieces ButtonEx::fourLooks(uint32_t firstImage) {
  constexpr uint32_t kLookOfState[5] = {0, 1, 2, 0, 3};
  Pieces pieces;
  for (size_t state = 0; state < 5; ++state) {
    const uint32_t look = firstImage + 3 * kLookOfState[state];
    pieces.first[state] = look;
    pieces.middle[state] = look + 1;
    pieces.last[state] = look + 2;
  }
  return pieces;
}

ButtonEx::~ButtonEx() {
  if (tip_) tip_->hide();
  tip_.reset();
  if (font_) pal::deleteObject(font_);
  text_.clear();
  for (auto& state : bitmaps_)
    for (Bitmap& b : state) b.free();
}

bool ButtonEx::create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style,
                      const pal::Rect& rect, int32_t controlId, const Pieces& pieces, uint32_t tipId,
                      int32_t initialState, bool show) {
  module_ = module;
  parent_ = parent;
  pal::CreateWindowArgs args;
  args.exStyle = exStyle;
  args.className = u"BUTTON";
  args.text = u"";
  args.style = style;
  args.x = rect.left;
  args.y = rect.top;
  args.width = rect.width();
  args.height = rect.height();
  args.parent = parent;
  args.id = controlId;
  hwnd_ = pal::createWindowEx(args);
  if (!hwnd_) return false;
  id_ = controlId;
  subclass(&ButtonEx::windowProc);
  single_ = pieces.middle[0] == 0 && pieces.last[0] == 0;
  const pal::ResourceModule* resources = ZTResourceLibrary::getModuleHandle();
  for (size_t s = 0; s < 5; ++s) {
    bitmaps_[s][0].load(resources, pieces.first[s]);
    if (single_) continue;
    bitmaps_[s][1].load(resources, pieces.middle[s]);
    bitmaps_[s][2].load(resources, pieces.last[s]);
  }
  state_ = initialState;
  if (tipId) tip_ = std::make_unique<Tip>(module_, parent_, tipId);
  pal::enableWindow(hwnd_, state_ != kDisabled);
  pal::showWindow(hwnd_, show ? SW_SHOW_ : SW_HIDE_);
  return true;
}

void ButtonEx::setFont(int32_t height, bool bold, bool underline, bool italic) {
  pal::LogFont font;
  pal::getIconTitleLogFont(font);
  font.height = height;
  font.weight = bold ? FW_BOLD_ : FW_NORMAL_;
  font.underline = underline ? 1 : 0;
  font.italic = italic ? 1 : 0;
  if (font_) pal::deleteObject(font_);
  font_ = pal::createFontIndirect(font);
}

void ButtonEx::setTextId(uint32_t id) {
  textId_ = id;
  text_.fromRes(id, u"");  // shown as it stands: never used as a format
}

void ButtonEx::redraw() {
  if (hwnd_ && pal::isWindow(hwnd_)) pal::invalidateRect(hwnd_, nullptr, false);
}

void ButtonEx::refreshTexts() {
  if (!textId_) return;
  text_.fromRes(textId_, u"");
  redraw();
}

int32_t ButtonEx::getWidth() const {
  if (single_) return bitmaps_[0][0].width();
  pal::Rect client;
  return hwnd_ && pal::getClientRect(hwnd_, client) ? client.width() : 0;
}

int32_t ButtonEx::getHeight() const {
  if (single_) return bitmaps_[0][0].height();
  pal::Rect client;
  return hwnd_ && pal::getClientRect(hwnd_, client) ? client.height() : 0;
}

void ButtonEx::drawItem(const pal::DrawItemStruct& item) {
  if (!item.dc) return;
  if (item.itemState & ODS_DISABLED_)
    state_ = kDisabled;
  else if (item.itemState & ODS_SELECTED_)
    state_ = kPressed;
  else
    state_ = hover_ ? kHover : kNormal;
  draw(item.dc, item.itemRect);
}

void ButtonEx::drawLabel(pal::DcHandle dc, int32_t width, int32_t height) {
  if (!drawText || !font_) return;
  const pal::GdiObject old = pal::selectObject(dc, font_);
  pal::setTextColor(dc, textColors[static_cast<size_t>(state_ >= 0 && state_ < 5 ? state_ : 0)]);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::Size extent;
  pal::getTextExtentPoint(dc, text_.c_str(), text_.length(), extent);
  pal::Rect box{0, 0, width, 0};
  if (extent.cx < width && !leftAlignedText) box.left = (width - extent.cx) / 2;
  if (extent.cx < width) box.right = box.left + extent.cx;
  box.top = (height - extent.cy) / 2 + textOffsetY;
  box.bottom = box.top + extent.cy;
  pal::drawText(dc, text_.c_str(), -1, box, DT_SINGLELINE_ | DT_NOPREFIX_ | DT_WORD_ELLIPSIS_);
  pal::selectObject(dc, old);
}

void ButtonEx::draw(pal::DcHandle dc, const pal::Rect& rect) {
  const int32_t width = rect.width(), height = rect.height();
  const size_t s = static_cast<size_t>(state_ >= 0 && state_ < 5 ? state_ : 0);
  const Bitmap &first = bitmaps_[s][0], &middle = bitmaps_[s][1], &last = bitmaps_[s][2];
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(dc, width, height);
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  drawBitmap(memory, first.handle(), 0, 0);
  if (!single_ && horizontal) {
    stretchBitmap(memory, middle.handle(), first.width(), 0, width - last.width() - first.width(), middle.height());
    drawBitmap(memory, last.handle(), width - last.width(), 0);
    drawLabel(memory, width, height);
  } else if (!single_) {
    stretchBitmap(memory, middle.handle(), 0, first.height(), first.width(), height - last.height() - first.height());
    drawBitmap(memory, last.handle(), 0, height - last.height());
  }
  pal::bitBlt(dc, rect.left, rect.top, width, height, memory, 0, 0, SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

void ButtonEx::postDrag(uint64_t pressed) {
  pal::Point at;
  pal::getCursorPos(at);
  const pal::WindowHandle up = pal::getParent(parent_);
  pal::screenToClient(up ? up : parent_, at);
  pal::postWindowMessage(parent_, kDragMessage, pressed, packedPoint(at));
}

int64_t ButtonEx::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = fromWindow<ButtonEx>(window);
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  return self->onMessage(window, message, wParam, lParam);
}

int64_t ButtonEx::onButton(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  const bool tabStop = isTabStopWindow(window);
  if (message == WM_LBUTTONDOWN_) {
    if (dragNotify) {
      pal::setCapture(window);
      pressed_ = true;
      postDrag(1);
    }
    return tabStop ? callPrevious(window, message, wParam, lParam) : 0;
  }
  if (dragNotify) {
    pressed_ = false;
    pal::releaseCapture();
    postDrag(0);
  }
  if (tabStop) return callPrevious(window, message, wParam, lParam);
  // No capture is needed for this click, unlike the bitmap buttons.
  if (pointInClientArea(window, lParam))
    pal::postWindowMessage(parent_, WM_COMMAND_, static_cast<uint64_t>(id_ & 0xFFFF), static_cast<int64_t>(window));
  return 0;
}

int64_t ButtonEx::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_ERASEBKGND_: return -1;
    case WM_SETCURSOR_:
      if (!cursor) break;
      pal::setCursor(cursor);
      return 1;
    case WM_MOUSEACTIVATE_:
      if (!isTabStopWindow(window)) return MA_NOACTIVATE_;
      break;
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
      return previous_ ? (pal::callWindowProc(previous_, window, message, wParam, lParam) & ~DLGC_WANTTAB_) : 0;
    case WM_MOUSEMOVE_: {
      if (dragNotify && pressed_) postDrag(0);
      trackHoverAndLeave(window);
      break;
    }
    case WM_LBUTTONDOWN_:
    case WM_LBUTTONUP_: return onButton(window, message, wParam, lParam);
    case WM_MOUSEHOVER_:
      hover_ = true;
      redraw();
      if (tip_) tip_->followHover(true, isDisabled());
      break;
    case WM_MOUSELEAVE_:
      hover_ = false;
      redraw();
      if (tip_) tip_->followHover(false, false);
      break;
    default: break;
  }
  return callPrevious(window, message, wParam, lParam);
}

}  // namespace uilib
