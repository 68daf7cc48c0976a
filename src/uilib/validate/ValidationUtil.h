// ValidationUtil: what the input forms use when they reject a text: a balloon tip pointing at the
// offending edit box (a message dialog where the edit box shows no balloons), the text rules and
// the tip-text builder.
//
// Threads: the UI thread of the form; the tip-dialog flag is process-wide.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTString.h"

namespace uilib {

// EDITBALLOONTIP, as EM_SHOWBALLOONTIP takes it in lParam.
struct EditBalloonTip {
  uint32_t size = 16;
  const char16_t* title = nullptr;
  const char16_t* text = nullptr;
  int32_t icon = 0;  // TTI_ value
};

class ValidationUtil {
 public:
  static constexpr uint32_t EM_SHOWBALLOONTIP_ = 0x1503;
  static constexpr int32_t TTI_NONE_ = 0;
  static constexpr int32_t TTI_INFO_ = 1;
  static constexpr int32_t TTI_WARNING_ = 2;
  static constexpr int32_t TTI_ERROR_ = 3;
  static constexpr int32_t kFallbackTemplate = 10004;
  static constexpr uint32_t kTipTrailerString = 33000;

  // Tip types 2 info, 3 warning, 4 error; any other shows no icon.
  static int32_t balloonIcon(int32_t tipType);
  // Nothing is shown (a warning is logged) when the message or the title is empty. An edit box
  // that does not take the balloon (it answers 0 to EM_SHOWBALLOONTIP) gets the message dialog
  // instead; the tip-dialog flag is set while that dialog runs.
  static void showEditTip(pal::WindowHandle owner, pal::WindowHandle edit, const ZTString& message,
                          const ZTString& title, int32_t tipType);
  static bool isShowingTipDialog();
  // String resource `id`, a line feed, then string resource 33000.
  static ZTString buildTipText(uint32_t id);
  // More than 5 characters with at least one ASCII letter and one digit.
  static bool hasLetterAndDigit(const ZTString& text);
};

}  // namespace uilib
