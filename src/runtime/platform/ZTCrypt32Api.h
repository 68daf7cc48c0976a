// ZTCrypt32Api: the data-protection functions of the system's CRYPT32 library, late-bound in the
// manner of ZTSystemApi.h. The protected registry entries fall back when it is not available.
#pragma once

#include "pal/security/PalDataProtection.h"
#include "pal/modules/PalModules.h"
#include "runtime/platform/ZTLoadLibrary.h"

class ZTCrypt32Api : public ZTLoadLibrary {
 public:
  ZTCrypt32Api();

  // The platform layer's data protection, exported under the Windows names.
  decltype(&pal::protectData) CryptProtectData = nullptr;
  decltype(&pal::unprotectData) CryptUnprotectData = nullptr;

  // Created on first use; lives until destroyInstance (runtime clean-up).
  static ZTCrypt32Api* getInstance();
  static bool isAvailable();
  static void destroyInstance();
};
