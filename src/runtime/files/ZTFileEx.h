// ZTFileEx: reboot-time file operations for the installer and uninstaller. The operations are
// recorded in the machine registry, where the service carries them out at its next start
// (pal::applyPendingFileRenames).
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTFileEx {
 public:
  static ZTResult deleteOnReboot(const ZTString& path);
  // Deletes now; when that fails, records the deletion for the next start. Always eNoError.
  static ZTResult deleteNowOrOnReboot(const ZTString& path);
  // Removes the recorded operations whose source is `target`; ZTError::eNotFound when none is.
  static ZTResult cancelPendingRename(const ZTString& target);
  // Copies over `to` and cancels a recorded operation on it.
  static ZTResult copyReplacing(const ZTString& from, const ZTString& to);
};
