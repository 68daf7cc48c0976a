// ZTResourceLibrary: the module user-interface strings come from: the resource library named on
// the command line, else the executable's own. A resource library is a data file of strings
// (pal::ResourceModule), never code. Loaded once during start-up; read from any thread after.
#pragma once

#include "pal/text/PalResources.h"
#include "runtime/core/ZTResult.h"

class ZTResourceLibrary {
 public:
  // ePreconditionFailed for a null name; ZTError::eExists while a library is loaded (the first
  // stays); else the system's error of "LoadLibrary".
  static ZTResult load(const char16_t* fileName);
  // The loaded library, else the executable's module. Never null.
  static const pal::ResourceModule* getModuleHandle();
  // Forgets the loaded library; for tests only (no thread may still use it).
  static void unloadForTesting();
};
