#include "uilib/button/TextButton.h"

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiSystem.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

using namespace pal::win32;

namespace {

bool pointInside(pal::WindowHandle window, int64_t lParam) {
  pal::Rect client;
  pal::getClientRect(window, client);
  return client.contains(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
}

pal::Color swapRedBlue(pal::Color c) { return pal::rgb(pal::blueOf(c), pal::greenOf(c), pal::redOf(c)); }

}  // namespace

TextButton::~TextButton() {
  if (font_) pal::deleteObject(font_);
}

pal::Color TextButton::pressedColor(pal::Color color) {
  // As shadeColor: the bytes exchanged around the HLS conversion.
  const uint32_t hls = rgbToHls(swapRedBlue(color));
  const uint32_t lightness = ((hls >> 8) & 0xFF) >> 1;
  return swapRedBlue(hlsToRgb((hls & 0xFF00FFu) | (lightness << 8)));
}

bool TextButton::create(ModuleInstance module, pal::WindowHandle parent, intptr_t controlId, const pal::Rect& rect) {
  panelClassName_ = u"QEL.PQT.TextButton";
  return Panel::create(module, parent, controlId, rect);
}

uint32_t TextButton::getExStyle() const { return WS_EX_TRANSPARENT_ | WS_EX_NOPARENTNOTIFY_; }

int64_t TextButton::onNcHitTest(uint64_t, int64_t) { return HTCLIENT_; }

void TextButton::setText(const ZTString& text) {
  BaseWindow::setText(text);
  if (!getHwnd() || !pal::isWindow(getHwnd())) return;
  pal::setWindowText(getHwnd(), text.c_str());
  redraw();
}

void TextButton::setFont(pal::FontHandle font) {
  if (!font || font == font_) return;
  if (font_) pal::deleteObject(font_);
  font_ = font;
  redraw();
}

void TextButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  redraw();
}

int64_t TextButton::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  const pal::WindowHandle w = getHwnd();
  handled = true;
  switch (message) {
    case WM_MOUSEMOVE_: CUIObj::trackHoverAndLeave(w); return 0;
    case WM_LBUTTONDOWN_: {
      const bool inside = pointInside(w, lParam);
      if (inside != pressed_) {
        pressed_ = inside;
        redraw();
      }
      if (pressed_) {
        pal::setCapture(w);
        capturing_ = true;
        redraw();
      }
      return 0;
    }
    case WM_LBUTTONUP_:
      pal::releaseCapture();
      capturing_ = false;
      if (pressed_) {
        pressed_ = false;
        redraw();
      }
      if (pointInside(w, lParam))
        if (const pal::WindowHandle top = getRootParent(w))
          pal::postWindowMessage(top, WM_COMMAND_, static_cast<uint64_t>(getId() & 0xFFFF), static_cast<int64_t>(w));
      return 0;
    case WM_MOUSEHOVER_:
    case WM_MOUSELEAVE_: {
      const bool hovering = message == WM_MOUSEHOVER_;
      if (hovering != hovering_) {
        hovering_ = hovering;
        redraw();
      }
      return 0;
    }
    default: return Panel::onMessage(message, wParam, lParam, handled);
  }
}

void TextButton::copyParentBackground(pal::DcHandle dc, const pal::Rect& clip) {
  const pal::WindowHandle parent = pal::getParent(getHwnd());
  pal::Rect parentClient, mine;
  if (!parent || !pal::getClientRect(parent, parentClient) || !pal::getWindowRect(getHwnd(), mine)) return;
  pal::Point origin{mine.left, mine.top};
  pal::screenToClient(parent, origin);
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(dc, parentClient.width(), parentClient.height());
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  pal::sendMessage(parent, WM_PRINTCLIENT_, memory, 4);  // PRF_CLIENT
  pal::bitBlt(dc, clip.left, clip.top, clip.width(), clip.height(), memory, origin.x + clip.left, origin.y + clip.top,
              SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

void TextButton::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  MemoryDC buffer(info.dc, client);
  const pal::DcHandle dc = buffer.dc();
  copyParentBackground(dc, client);
  pal::Color color = hovering_ && active_ ? kHoverColor : pal::rgb(255, 255, 255);
  pal::Rect text = client;
  if (pressed_ && active_) {
    color = pressedColor(color);
    text.top += 1;
    text.bottom += 1;
  }
  if (!font_) font_ = createUIFont(-11, 400);
  ZTString label;
  getText(label);
  if (label.empty()) return;
  const pal::GdiObject oldFont = pal::selectObject(dc, font_);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, color);
  pal::drawText(dc, label.c_str(), -1, text, DT_SINGLELINE_ | DT_VCENTER_ | DT_CENTER_);
  pal::selectObject(dc, oldFont);
  if (active_) {
    const int32_t w = pal::getSystemMetrics(SM_CXBORDER_);
    const pal::Rect stripe{client.right - w, w, client.right, client.bottom};
    pal::fillRect(dc, stripe, pal::getStockObject(BLACK_BRUSH_));
  }
}

}  // namespace uilib
