#include "uilib/theme/ZTThemeLibrary.h"

namespace uilib {

template <typename Function>
void ZTThemeLibrary::resolve(const char* name, Function*& member) {
  // Asked directly of the module, so that every name is looked up after a missing one.
  member = reinterpret_cast<Function*>(getModule() ? pal::moduleProc(getModule(), name) : nullptr);
  if (!member) available_ = false;
}

ZTThemeLibrary::ZTThemeLibrary() : ZTLoadLibrary(u"UxTheme.dll") {
  available_ = isUsable();
  resolve("IsAppThemed", isAppThemed);
  resolve("IsThemeActive", isThemeActive);
  resolve("EnableThemeDialogTexture", enableThemeDialogTexture);
  resolve("OpenThemeData", openThemeData);
  resolve("CloseThemeData", closeThemeData);
  resolve("DrawThemeBackground", drawThemeBackground);
  resolve("DrawThemeParentBackground", drawThemeParentBackground);
  resolve("DrawThemeText", drawThemeText);
  resolve("GetThemeFont", getThemeFont);
  resolve("GetThemeSysFont", getThemeSysFont);
}

ZTThemeLibrary::~ZTThemeLibrary() {
  if (theme_ && available_) closeThemeData(theme_);
  theme_ = 0;
}

bool ZTThemeLibrary::isThemedWithCommonControls6() const {
  if (!available_ || !isAppThemed() || !isThemeActive()) return false;
  const pal::ModuleHandle controls = pal::loadModule(u"comctl32.dll");
  if (!controls) return false;
  auto* getVersion = reinterpret_cast<theme::DllGetVersion*>(pal::moduleProc(controls, "DllGetVersion"));
  DllVersionInfo info;
  const bool six = getVersion && getVersion(&info) >= 0 && info.majorVersion >= 6;
  pal::freeModule(controls);
  return six;
}

}  // namespace uilib
