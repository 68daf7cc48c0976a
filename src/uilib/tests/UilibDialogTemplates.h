// The dialog templates the toolkit's tests write into their resource libraries, in one place so
// that the layout check sees every one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uilibtest {

inline constexpr const char* kDialogControls = R"(
control "Static" 2009 style 0x50000000 exstyle 0 at 10 10 240 30 "Hello %s, 100% sure"
control "Static" 1214 style 0x50000003 exstyle 0 at 10 44 32 32
control "Edit" 100 style 0x50010000 exstyle 0 at 50 48 150 24 ""
control "Button" 6 style 0x50010001 exstyle 0 at 20 90 80 26 "Yes"
control "Button" 7 style 0x50010000 exstyle 0 at 120 90 80 26 "No"
)";

inline std::string dialogTemplate(const char* style, bool framed) {
  return std::string("dialog style ") + style + " exstyle 0 at 100 100 260 150 title \"Question\"" +
         (framed ? " class \"QEL.PQT.DialogFrame\"" : "") + kDialogControls;
}

// The message dialog whose text 2009 its controller draws (SS_OWNERDRAW).
inline std::string htmlDialogTemplate() {
  std::string text = dialogTemplate("0x90C80000", true);
  const std::string plain = "control \"Static\" 2009 style 0x50000000";
  text.replace(text.find(plain), plain.size(), "control \"Static\" 2009 style 0x5000000D");
  return text;
}

inline constexpr const char* kWaitDialogTemplate =
    R"(dialog style 0x90C80000 exstyle 0 at 100 100 260 100 title "Wait"
control "Static" 2105 style 0x50000000 exstyle 0 at 10 10 240 30 ""
)";

inline constexpr const char* kZoomDialogTemplate =
    R"(dialog style 0x90C80000 exstyle 0 at 100 100 300 160 title "Zoom"
control "Static" 2009 style 0x5000000D exstyle 0 at 10 10 280 30 "caption"
control "msctls_trackbar32" 38110 style 0x50010000 exstyle 0 at 10 50 200 30 ""
control "Edit" 38109 style 0x50010000 exstyle 0 at 220 50 60 24 ""
control "Button" 1 style 0x50010001 exstyle 0 at 110 110 80 26 "OK"
)";

// A form whose edit box the validation rejects, and the tip that tells why (the message dialog
// shown where the edit box has no balloons), below the edit box, above the form's buttons.
inline constexpr int32_t kEditDialog = 9005;
inline constexpr const char* kEditDialogTemplate =
    R"(dialog style 0x90C80000 exstyle 0 at 100 100 320 220 title "Password"
control "Static" 2009 style 0x50000000 exstyle 0 at 10 10 300 20 "Choose a password for unattended access:"
control "Edit" 100 style 0x50010000 exstyle 0 at 10 36 300 24 ""
control "Button" 1 style 0x50010001 exstyle 0 at 140 182 80 26 "OK"
control "Button" 2 style 0x50010000 exstyle 0 at 230 182 80 26 "Cancel"
)";
inline constexpr const char* kEditTipTemplate =
    R"(dialog style 0x90C80000 exstyle 0 at 115 190 250 86 title "Tip"
control "Static" 1214 style 0x50000003 exstyle 0 at 10 8 32 32
control "Static" 2009 style 0x50000000 exstyle 0 at 50 8 190 36 ""
control "Button" 1 style 0x50010001 exstyle 0 at 160 50 80 26 "OK"
)";

}  // namespace uilibtest
