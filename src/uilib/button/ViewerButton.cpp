#include "uilib/button/ViewerButton.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/DrawingHelpers.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr const char16_t* kDefaultButtonProp = u"QEL.PQT.ViewerDefaultButton";
constexpr const char16_t* kParentProcProp = u"QEL.PQT.ViewerParentProc";

bool isEnterMessage(const pal::Message* m) {
  return m && (m->message == WM_KEYDOWN_ || m->message == WM_KEYUP_) && m->wParam == VK_RETURN_;
}

}  // namespace

ViewerButton::~ViewerButton() {
  detachParent();
  if (region_) region_ = 0;  // the window owns its region
}

bool ViewerButton::create(void* owner, pal::WindowHandle parent, const pal::Rect& rect, int32_t controlId,
                          uint32_t textId, int32_t userValue, int32_t initialState, bool visible) {
  owner_ = owner;
  parent_ = parent;
  textId_ = textId;
  userValue_ = userValue;
  ZTString text;
  text.fromRes(textId, u"");
  pal::CreateWindowArgs args;
  args.className = u"BUTTON";
  args.text = text.c_str();
  args.style = WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_ | BS_OWNERDRAW_;
  args.x = rect.left;
  args.y = rect.top;
  args.width = rect.width();
  args.height = rect.height();
  args.parent = parent;
  args.id = controlId;
  hwnd_ = pal::createWindowEx(args);
  if (!hwnd_) {
    ztResultFromWin32(u"ViewerButton::create()", static_cast<int32_t>(pal::lastError())).logWarning();
    return false;
  }
  id_ = controlId;
  subclass(&ViewerButton::windowProc);
  painter_ = std::make_shared<GraphicViewerButton>();
  painter_->setRedrawSuspended(true);  // the button window paints it
  painter_->create(hwnd_);
  painter_->setText(text);
  painter_->setState(initialState);
  setBounds(rect);
  pal::setWindowPos(hwnd_, 0, 0, 0, 0, 0, SWP_FRAMECHANGED_ | SWP_NOMOVE_ | SWP_NOSIZE_ | SWP_NOZORDER_);
  pal::enableWindow(hwnd_, initialState != GraphicButtonControl::kDisabled);
  pal::showWindow(hwnd_, visible ? SW_SHOW_ : SW_HIDE_);
  return true;
}

void ViewerButton::setBounds(const pal::Rect& bounds) {
  CUIObj::setBounds(bounds);
  if (painter_) painter_->setBounds(0, 0, bounds.width(), bounds.height());
  const pal::RegionHandle region = pal::createRoundRectRgn(0, 0, bounds.width() + 1, bounds.height() + 1, 6, 6);
  if (!region || !pal::setWindowRgn(hwnd_, region, true)) {
    ztResultFromWin32(u"ViewerButton::setBounds()", static_cast<int32_t>(pal::lastError())).logWarning();
    if (region) pal::deleteObject(region);
    return;
  }
  region_ = region;  // the window owns it; the previous one went with the replacement
}

void ViewerButton::refreshTexts() {
  ZTString text;
  text.fromRes(textId_, u"");
  pal::setWindowText(hwnd_, text.c_str());
  if (painter_) painter_->setText(text);
}

void ViewerButton::draw(const pal::DrawItemStruct& item) {
  if (!item.dc) return;
  int32_t state = GraphicButtonControl::kNormal;
  if (item.itemState & ODS_DISABLED_)
    state = GraphicButtonControl::kDisabled;
  else if (item.itemState & ODS_SELECTED_)
    state = GraphicButtonControl::kPressed;
  else if (hovering_)
    state = GraphicViewerButton::kHover;
  else if (item.itemState & ODS_FOCUS_)
    state = GraphicViewerButton::kFocused;
  if (!painter_) {
    ztLog(ZTLogLevel::eError, u"", u"", u"%s - Invalid button painter", u"ViewerButton::draw()");
    return;
  }
  painter_->setState(state);
  painter_->paint(item.dc, item.itemRect);
}

void ViewerButton::setDefault(bool isDefault) {
  if (painter_) painter_->setDefault(isDefault);
  if (!isDefault) return detachParent();
  if (parentSubclassId_) return;
  const pal::WindowProc previous = pal::windowProcedure(parent_);
  if (!previous) {
    ztResultFromWin32(u"ViewerButton::attachParent()", static_cast<int32_t>(pal::lastError())).logError();
    return;
  }
  pal::setProp(parent_, kDefaultButtonProp, reinterpret_cast<intptr_t>(this));
  pal::setProp(parent_, kParentProcProp, reinterpret_cast<intptr_t>(previous));
  pal::setWindowProcedure(parent_, &ViewerButton::parentProc);
  parentPrevious_ = previous;
  subclassedParent_ = parent_;
  parentSubclassId_ = kParentSubclassId;
}

void ViewerButton::detachParent() {
  if (!parentSubclassId_) return;
  if (pal::isWindow(subclassedParent_)) {
    if (pal::windowProcedure(subclassedParent_) == &ViewerButton::parentProc)
      pal::setWindowProcedure(subclassedParent_, parentPrevious_);
    pal::removeProp(subclassedParent_, kDefaultButtonProp);
    pal::removeProp(subclassedParent_, kParentProcProp);
  }
  parentSubclassId_ = 0;
  subclassedParent_ = 0;
}

void ViewerButton::drawNow(bool pressed) {
  pal::DrawItemStruct item;
  item.controlType = ODT_BUTTON_;
  item.controlId = static_cast<uint32_t>(id_);
  item.itemAction = ODA_DRAWENTIRE_;
  if (pressed) item.itemState |= ODS_SELECTED_;
  const bool painterDisabled =
      painter_ && painter_->getState() == GraphicButtonControl::kDisabled && !painter_->isChecked();
  if (painterDisabled || !pal::isWindowEnabled(hwnd_)) item.itemState |= ODS_DISABLED_;
  item.item = hwnd_;
  pal::getClientRect(hwnd_, item.itemRect);
  item.dc = pal::getDC(hwnd_);
  pal::sendMessage(hwnd_, WM_DRAWITEM_, static_cast<uint64_t>(id_), reinterpret_cast<intptr_t>(&item));
  pal::releaseDC(hwnd_, item.dc);
}

int64_t ViewerButton::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = fromWindow<ViewerButton>(window);
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  return self->onMessage(window, message, wParam, lParam);
}

int64_t ViewerButton::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_DESTROY_: detachParent(); break;
    case WM_ERASEBKGND_: return -1;
    case WM_DRAWITEM_:
      if (const pal::DrawItemStruct* item = ownDrawItem(window, lParam)) {
        draw(*item);
        return 1;
      }
      break;
    case WM_CONTEXTMENU_:
      if (contextMenuToRoot(window, wParam, lParam)) return 0;
      break;
    case WM_GETDLGCODE_: {
      int64_t code = previous_ ? pal::callWindowProc(previous_, window, message, wParam, lParam) : DLGC_BUTTON_;
      if (isEnterMessage(reinterpret_cast<const pal::Message*>(lParam))) code |= DLGC_WANTALLKEYS_;
      return code;
    }
    case WM_KEYDOWN_:
      if (wParam == VK_RETURN_ && pal::getFocus() == window) drawNow(true);
      break;
    case WM_KEYUP_:
      if (wParam == VK_RETURN_ && pal::getFocus() == window) {
        drawNow(false);
        pal::sendMessage(window, BM_CLICK_, 0, 0);
      }
      break;
    case WM_MOUSEMOVE_: {
      trackHoverAndLeave(window);
      break;
    }
    case WM_MOUSEHOVER_:
    case WM_MOUSELEAVE_:
      hovering_ = message == WM_MOUSEHOVER_;
      if (painter_) painter_->setHover(hovering_);
      pal::invalidateRect(window, nullptr, false);
      break;
    default: break;
  }
  return callPrevious(window, message, wParam, lParam);
}

int64_t ViewerButton::parentProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = reinterpret_cast<ViewerButton*>(pal::getProp(window, kDefaultButtonProp));
  const auto previous = reinterpret_cast<pal::WindowProc>(pal::getProp(window, kParentProcProp));
  if (self && self->painter_ && self->painter_->isDefault() && wParam == VK_RETURN_) {
    if (message == WM_KEYDOWN_) self->drawNow(true);
    if (message == WM_KEYUP_) {
      self->drawNow(false);
      pal::sendMessage(self->hwnd_, BM_CLICK_, 0, 0);
    }
  }
  return previous ? pal::callWindowProc(previous, window, message, wParam, lParam)
                  : pal::defWindowProc(window, message, wParam, lParam);
}

}  // namespace uilib
