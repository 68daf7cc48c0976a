// The system's rich edit class (PalGuiRichEdit.h).
#include "pal/gui/PalGuiRichEdit.h"

#include <mutex>
#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace {

// Extra bytes: the "Edit" box's 16, then these.
constexpr int32_t kRichGroundSlot = 16;  // the ground colour + 1; 0: the system window colour
constexpr int32_t kRichMaskSlot = 24;    // the ENM_ event mask
constexpr int32_t kRichEditBytes = 32;

WindowProc gEditProcedure = nullptr;  // set once, when the classes are registered

bool isRichEdit(WindowHandle window) {
  bool rich = false;
  gui::withWindow(window, [&](gui::Window& w) {
    const gui::ClassNameLess less;
    const std::u16string name = kRichEditClass;
    rich = !less(w.className, name) && !less(name, w.className);
  });
  return rich;
}

int64_t richEditProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case win32::EM_SETBKGNDCOLOR_: {
      const Color previous = gui::editGround(window);
      setWindowLongPtr(window, kRichGroundSlot, wParam ? 0 : static_cast<intptr_t>(static_cast<Color>(lParam)) + 1);
      invalidateRect(window, nullptr, true);
      return previous;
    }
    case win32::EM_SETEVENTMASK_:
      return setWindowLongPtr(window, kRichMaskSlot, static_cast<intptr_t>(static_cast<uint32_t>(lParam)));
    case win32::EM_GETEVENTMASK_: return getWindowLongPtr(window, kRichMaskSlot);
    default:
      return gEditProcedure ? gEditProcedure(window, message, wParam, lParam)
                            : defWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

namespace gui {

Color editGround(WindowHandle window) {
  const intptr_t ground = isRichEdit(window) ? getWindowLongPtr(window, kRichGroundSlot) : 0;
  return ground ? static_cast<Color>(ground - 1) : getSysColor(win32::COLOR_WINDOW_);
}

bool editChangeNotified(WindowHandle window) {
  return !isRichEdit(window) || (getWindowLongPtr(window, kRichMaskSlot) & win32::ENM_CHANGE_) != 0;
}

bool registerRichEditLibraryClasses() {
  registerSystemClasses();
  return true;
}

void registerRichEditClass() {
  {
    State& s = state();
    std::lock_guard lock(s.lock);
    const auto edit = s.classes.find(kEditClass);
    if (edit != s.classes.end()) gEditProcedure = edit->second.info.procedure;
  }
  WindowClassInfo info;
  info.name = kRichEditClass;
  info.procedure = &richEditProc;
  info.windowExtraBytes = kRichEditBytes;
  registerClass(info);
}

}  // namespace gui
}  // namespace pal
