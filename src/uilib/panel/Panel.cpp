#include "uilib/panel/Panel.h"

#include "pal/base/PalLastError.h"
#include "pal/exception/PalException.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiCodes.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

using namespace pal::win32;

namespace {

uint16_t lowWord(uint64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
uint16_t highWord(uint64_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFF); }

}  // namespace

Panel::Panel() = default;

Panel::~Panel() {
  children_.clear();
  panelClassName_.clear();
}

int64_t Panel::onNcHitTest(uint64_t wParam, int64_t lParam) {
  (void)wParam, (void)lParam;
  return HTTRANSPARENT_;
}

void Panel::onRegisterClass(pal::WindowClassInfo& info) {
  info.style |= CS_VREDRAW_ | CS_HREDRAW_ | CS_PARENTDC_;
  info.background = pal::rgb(0, 0, 0);
}

uint32_t Panel::getExStyle() const { return WS_EX_CONTROLPARENT_ | WS_EX_NOPARENTNOTIFY_; }

uint32_t Panel::getStyle() const { return WS_CHILD_ | WS_VISIBLE_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_; }

bool Panel::create(ModuleInstance module, pal::WindowHandle parent, intptr_t controlId, const pal::Rect& rect) {
  WindowCreateParams params;
  params.customFrame = true;  // the panel answers its own hit tests
  params.module = module;
  params.parent = parent;
  params.exStyle = getExStyle();
  params.style = getStyle();
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  params.height = rect.height();
  params.minTrackSize = pal::Size{-1, -1};
  params.maxTrackSize = pal::Size{-1, -1};
  params.className = panelClassName_;
  params.menuOrId = controlId;
  params.background = kBackground;
  params.showCommand = SW_HIDE_;
  if (BaseWindow::create(params)) return true;
  ztLogResultAt(ZTLogLevel::eWarning, ztResultFromWin32(u"Panel::create()", static_cast<int32_t>(pal::lastError())),
                ZT_HERE);
  return false;
}

void Panel::addChild(IWinControl* control) {
  if (!control) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
    return;
  }
  const pal::WindowHandle window = control->getHwnd();
  if (!window || !pal::isWindow(window)) return;
  control->setParent(getHwnd());
  setClassStyle(window);
  children_.push_back(control);
}

void Panel::setClassStyle(pal::WindowHandle window) {
  if (!pal::isWindow(window)) {
    ztResultFromWin32(u"Panel::setClassStyle()", static_cast<int32_t>(pal::lastError())).logWarning();
    return;
  }
  pal::setClassStyle(window, pal::getClassStyle(window) | CS_PARENTDC_);
}

int64_t Panel::sendToTopLevel(uint32_t message, uint64_t wParam, int64_t lParam) {
  const pal::WindowHandle top = getRootParent(getHwnd());
  return top ? pal::sendMessage(top, message, wParam, lParam) : 0;
}

pal::WindowHandle Panel::childWithId(intptr_t id) const { return findChildById(getHwnd(), id); }

pal::WindowHandle Panel::reflectionTarget(uint32_t message, uint64_t wParam, int64_t lParam) const {
  const bool record = lParam != 0;  // the messages below that point to a record
  switch (message) {
    case WM_DRAWITEM_:
      return wParam && record ? reinterpret_cast<const pal::DrawItemStruct*>(lParam)->item : 0;
    case WM_MEASUREITEM_:
    case WM_COMPAREITEM_:
    case WM_DELETEITEM_:
      return wParam && record ? childWithId(reinterpret_cast<const pal::MeasureItemStruct*>(lParam)->controlId) : 0;
    case WM_NOTIFY_:
      return record ? reinterpret_cast<const pal::NotifyHeader*>(lParam)->from : 0;
    case WM_PARENTNOTIFY_: {
      const uint16_t event = lowWord(wParam);
      if (event == WM_CREATE_ || event == WM_DESTROY_) return static_cast<pal::WindowHandle>(lParam);
      return childWithId(highWord(wParam));
    }
    case WM_VKEYTOITEM_:
    case WM_CHARTOITEM_:
      return static_cast<pal::WindowHandle>(lParam);
    default:
      if (message >= WM_CTLCOLORMSGBOX_ && message <= WM_CTLCOLORSTATIC_) return static_cast<pal::WindowHandle>(lParam);
      return 0;
  }
}

int64_t Panel::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  handled = true;
  const pal::WindowHandle target = reflectionTarget(message, wParam, lParam);
  // Never back to the panel itself: a nested panel named in its own notification would loop.
  if (target && target != getHwnd() && pal::isWindow(target)) return pal::sendMessage(target, message, wParam, lParam);
  if (message == WM_COMMAND_) return sendToTopLevel(message, wParam, lParam);
  if (message == WM_SIZE_ || message == WM_NCCALCSIZE_ || message == WM_SIZING_)
    return pal::defWindowProc(getHwnd(), message, wParam, lParam);
  handled = false;
  return 0;
}

void Panel::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  const pal::DcHandle memory = pal::createCompatibleDC(info.dc);
  if (!memory) return;
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(info.dc, client.width(), client.height());
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  const pal::GdiObject brush = pal::createSolidBrush(getBackgroundColor());
  pal::fillRect(memory, info.paint, brush);
  pal::bitBlt(info.dc, 0, 0, client.width(), client.height(), memory, 0, 0, SRCCOPY_);
  pal::deleteObject(brush);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

}  // namespace uilib
