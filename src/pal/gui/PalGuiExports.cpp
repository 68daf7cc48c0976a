// The painting functions a caller binds by name from the system's image library.
#include "pal/gui/PalGuiPaint.h"
#include "pal/modules/PalModuleExports.h"

namespace pal::detail {

void addGuiExports(ExportTable& table) {
  table.add(u"MSIMG32.DLL", "AlphaBlend", reinterpret_cast<ProcAddress>(&alphaBlend));
  table.add(u"MSIMG32.DLL", "GradientFill", reinterpret_cast<ProcAddress>(&gradientFill));
}

}  // namespace pal::detail
