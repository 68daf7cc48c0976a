// How a unit of the layer that implements system functions puts them into the built-in modules'
// export tables (what getProcAddress finds). Any pal unit may include it; code above pal calls
// PalModules.h only.
#pragma once

#include <string_view>

#include "pal/modules/PalModules.h"

namespace pal::detail {

// Collects the exports while the table is first built (no lock is held; the table is not yet
// visible to anyone else).
class ExportTable {
 public:
  virtual ~ExportTable() = default;
  virtual void add(std::u16string_view module, const char* name, ProcAddress function) = 0;
};

// One per unit that exports functions; each adds its own.
void addSystemInfoExports(ExportTable& table);
void addFileExports(ExportTable& table);
void addDataProtectionExports(ExportTable& table);
// MSIMG32.DLL: AlphaBlend and GradientFill (pal/gui).
void addGuiExports(ExportTable& table);

}  // namespace pal::detail
