#include "uilib/validate/ValidationUtil.h"

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/platform/ZTPlatform.h"
#include "uilib/dialog/CMessageDialog.h"

namespace uilib {

namespace {

std::atomic<bool> gShowingTipDialog{false};

bool isTipAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isTipAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t ValidationUtil::balloonIcon(int32_t tipType) {
  switch (tipType) {
    case 2: return TTI_INFO_;
    case 3: return TTI_WARNING_;
    case 4: return TTI_ERROR_;
    default: return TTI_NONE_;
  }
}

void ValidationUtil::showEditTip(pal::WindowHandle owner, pal::WindowHandle edit, const ZTString& message,
                                 const ZTString& title, int32_t tipType) {
  if (message.empty() || title.empty()) {
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - missing mesage or title", u"ValidationUtil::showEditTip()");
    return;
  }
  if (ZTPlatform::isWindowsXP(true)) {
    EditBalloonTip tip;
    tip.title = title.c_str();
    tip.text = message.c_str();
    tip.icon = balloonIcon(tipType);
    if (pal::sendMessage(edit, EM_SHOWBALLOONTIP_, 0, reinterpret_cast<int64_t>(&tip)) != 0) return;
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"ValidationUtil::showEditTip()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    // An edit box without balloons still has to tell the user what is wrong.
  }
  gShowingTipDialog = true;
  CMessageDialog::show(owner, kFallbackTemplate, title, message, 0, true, tipType);
  gShowingTipDialog = false;
}

bool ValidationUtil::isShowingTipDialog() { return gShowingTipDialog; }

ZTString ValidationUtil::buildTipText(uint32_t id) {
  ZTString text;
  text.fromRes(id, u"");
  ZTString trailer;
  trailer.fromRes(kTipTrailerString, u"");
  text += u"\n";
  text += trailer;
  return text;
}

bool ValidationUtil::hasLetterAndDigit(const ZTString& text) {
  if (text.length() <= 5) return false;
  bool letter = false;
  bool digit = false;
  for (int32_t i = 0; i < text.length(); ++i) {
    letter = letter || isTipAsciiLetter(text.charAt(i));
    digit = digit || isTipAsciiDigit(text.charAt(i));
  }
  return letter && digit;
}

}  // namespace uilib
