/*
 * Builds the display name and the UTF-8 kernel name of a synchronisation object.
 */
#include "runtime/sync/ZTSyncInternal.h"

#include <string>

#include "runtime/core/ZTNarrowString.h"
#include "runtime/sync/ZTSync.h"

namespace ztsync {

void buildNames(const char16_t* name, int32_t scope, ZTString& displayName, std::string& kernelName) {
  kernelName.clear();
  // A null or empty name leaves displayName as the caller had it.
  if (!name || !*name) return;
  displayName = ZTSync::makeEventName(ZTString(name), scope);
  if (scope == ZTSyncScope::eUnnamed) return;
  ZTUTF8String utf8(displayName);
  kernelName.assign(utf8.data(), static_cast<size_t>(utf8.byteLength()));
}

}  // namespace ztsync
