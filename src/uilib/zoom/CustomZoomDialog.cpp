#include "uilib/zoom/CustomZoomDialog.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTrackbar.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "uilib/html/CDrawHtml.h"
#include "uilib/theme/ZTThemeLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr int32_t kZoomThemePart = 29;
constexpr uint32_t kZoomCaptionFormat = 0x810;  // DT_WORDBREAK | DT_NOPREFIX
constexpr int32_t kZoomMaxTyped = 512;
constexpr uint32_t kZoomSliderStyles = 0x5;  // automatic ticks, ticks on top

}  // namespace

CustomZoomDialog::CustomZoomDialog(std::shared_ptr<ICustomZoomViewer> viewer)
    : CDialog(kTemplate, true, 0), viewer_(std::move(viewer)) {}

CustomZoomDialog::~CustomZoomDialog() = default;

int32_t CustomZoomDialog::runCustomZoomDialog(pal::WindowHandle parent, std::shared_ptr<ICustomZoomViewer> viewer,
                                              int32_t ownerData) {
  CustomZoomDialog dialog(std::move(viewer));
  return dialog.runModal(parent, ownerData);
}

bool CustomZoomDialog::onInitialize() {
  const pal::WindowHandle dialog = getHandle();
  caption_.fromRes(kCaptionString, u"");
  pal::setWindowText(pal::getDlgItem(dialog, kCaptionControl), caption_.c_str());
  const pal::WindowHandle slider = pal::getDlgItem(dialog, kSliderControl);
  slider_.attach(slider, kSliderControl);
  const uint32_t sliderStyle = static_cast<uint32_t>(pal::getWindowLongPtr(slider, GWL_STYLE_));
  pal::setWindowLongPtr(slider, GWL_STYLE_, sliderStyle | kZoomSliderStyles);
  edit_ = pal::getDlgItem(dialog, kEditControl);
  if (edit_) {
    const uint32_t editStyle = static_cast<uint32_t>(pal::getWindowLongPtr(edit_, GWL_STYLE_));
    pal::setWindowLongPtr(edit_, GWL_STYLE_, editStyle | ES_NUMBER_);
  }
  const int32_t percent = static_cast<int32_t>((viewer_ ? viewer_->zoomFactor() : 1.0) * 100);
  pal::sendMessage(slider, TBM_SETRANGE_, 1, kMinimum | (kMaximum << 16));
  pal::sendMessage(slider, TBM_SETPAGESIZE_, 0, kStep);
  pal::sendMessage(slider, TBM_SETTICFREQ_, kStep, 0);
  pal::sendMessage(slider, TBM_SETPOS_, 1, percent);
  pal::showWindow(slider, SW_SHOW_);
  updating_ = true;
  setField(percent);
  updating_ = false;
  setForegroundWindow();
  return true;
}

void CustomZoomDialog::setField(int32_t percent) {
  if (!edit_) return;
  ZTString text;
  text.format(u"%d", percent);
  pal::setWindowText(edit_, text.c_str());
  pal::sendMessage(edit_, EM_SETSEL_, 0, -1);
}

void CustomZoomDialog::applyPercent(int32_t percent) {
  updating_ = true;
  const int32_t clamped = std::clamp(percent, kMinimum, kMaximum);
  if (clamped != percent) slider_.setPosition(clamped);
  setField(clamped);
  if (viewer_) viewer_->setZoom(kZoomMode, clamped);
  updating_ = false;
}

bool CustomZoomDialog::parseTyped(const ZTString& text, int32_t& percent) {
  if (text.empty()) return false;
  int64_t value = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c < u'0' || c > u'9') return false;
    value = std::min<int64_t>(value * 10 + (c - u'0'), kMaximum * 10);  // the clamp follows anyway
  }
  percent = static_cast<int32_t>(value);
  return true;
}

void CustomZoomDialog::applyTyped() {
  char16_t buffer[kZoomMaxTyped + 1] = {};
  pal::getWindowText(edit_, buffer, kZoomMaxTyped + 1);
  int32_t percent = 0;
  if (!parseTyped(buffer, percent)) return;
  applyPercent(percent);
  slider_.setPosition(std::clamp(percent, kMinimum, kMaximum));
}

bool CustomZoomDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  (void)control;
  if (code == 0 && id != kEditControl) return closeWithResult(id);
  if (code == EN_CHANGE_ && id == kEditControl && !updating_) {
    pal::setTimer(getHandle(), kTypingTimer, kTypingDelayMs);
    return true;
  }
  return false;
}

bool CustomZoomDialog::onTimer(uint64_t timerId) {
  if (timerId != kTypingTimer) return false;
  pal::killTimer(getHandle(), kTypingTimer);
  applyTyped();
  return true;
}

bool CustomZoomDialog::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                 int64_t& result) {
  if (message == WM_HSCROLL_) {
    const uint32_t code = static_cast<uint32_t>(wParam & 0xFFFF);
    if (code == TB_THUMBTRACK_)
      applyPercent(static_cast<int32_t>((wParam >> 16) & 0xFFFF));
    else if (code == TB_ENDTRACK_)
      applyPercent(static_cast<int32_t>(pal::sendMessage(slider_.getHwnd(), TBM_GETPOS_, 0, 0)));
    result = 0;
    return true;
  }
  if (message == WM_DESTROY_) pal::killTimer(getHandle(), kTypingTimer);
  return CDialog::onMessage(window, message, wParam, lParam, result);
}

bool CustomZoomDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* item) {
  if (id != kCaptionControl || !item) return false;
  ZTThemeLibrary themes;
  bool themed = false;
  if (themes.isAvailable()) {
    const ThemeHandle theme = themes.openThemeData(getHandle(), nullptr);
    if (theme) {
      themed = themes.drawThemeBackground(theme, item->dc, kZoomThemePart, 0, &item->itemRect, nullptr) >= 0;
      themes.closeThemeData(theme);
    }
  }
  if (!themed && !pal::fillRect(item->dc, item->itemRect, pal::getSysColorBrush(COLOR_BTNFACE_)))
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"CustomZoomDialog::onDrawItem()", static_cast<int32_t>(pal::lastError())),
                  ZT_HERE);
  pal::Rect rect = item->itemRect;
  CDrawHtml::drawHtml(caption_, &rect, kZoomCaptionFormat, item->dc);
  return true;
}

}  // namespace uilib
