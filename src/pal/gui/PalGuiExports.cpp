// The painting functions a caller binds by name from the system's image library, and the rich
// edit library, whose presence tells that the rich edit class is there.
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/modules/PalModuleExports.h"

namespace pal::detail {

void addGuiExports(ExportTable& table) {
  table.add(u"MSIMG32.DLL", "AlphaBlend", reinterpret_cast<ProcAddress>(&alphaBlend));
  table.add(u"MSIMG32.DLL", "GradientFill", reinterpret_cast<ProcAddress>(&gradientFill));
  table.add(u"RICHED20.DLL", "REExtendedRegisterClass",
            reinterpret_cast<ProcAddress>(&gui::registerRichEditLibraryClasses));
}

}  // namespace pal::detail
