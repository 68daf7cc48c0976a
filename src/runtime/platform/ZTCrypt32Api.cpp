#include "runtime/platform/ZTCrypt32Api.h"

#include "runtime/core/ZTLazyInstance.h"

namespace {
constinit ZTLazyInstance<ZTCrypt32Api> gCrypt32;
}

ZTCrypt32Api::ZTCrypt32Api() : ZTLoadLibrary(u"CRYPT32.DLL", false, kSystemDirectory) {
  bind("CryptProtectData", CryptProtectData);
  bind("CryptUnprotectData", CryptUnprotectData);
}

ZTCrypt32Api* ZTCrypt32Api::getInstance() { return gCrypt32.get(); }

bool ZTCrypt32Api::isAvailable() {
  const ZTCrypt32Api* api = getInstance();
  return api != nullptr && api->isUsable() && api->CryptProtectData != nullptr && api->CryptUnprotectData != nullptr;
}

void ZTCrypt32Api::destroyInstance() { gCrypt32.destroy(); }
