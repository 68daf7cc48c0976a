// The dialog templates the toolkit's tests write into their resource libraries, in one place so
// that the layout check sees every one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uilibtest {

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

}  // namespace uilibtest
