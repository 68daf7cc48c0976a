#include "launcher/storage/LauncherSettings.h"

#include "launcher/storage/Preferences.h"

namespace LauncherSettings {
namespace {

ZTString protectedOr(const char16_t* name, const char16_t* shipped) {
  ZTString value(true);
  if (Preferences::readSecureString(name, ePrefMachine, deploymentKey(), value).isError() || value.empty()) {
    value = shipped;
  }
  return value;
}

}  // namespace

ZTString deploymentKey() { return Preferences::productKey() + u"/Deployment"; }

ZTString storePassPhrase() { return protectedOr(u"StorePassPhrase", u"{B81D24C0-5A9F-47d2-9C3B-E0F6A1D85B27}"); }
ZTResult setStorePassPhrase(const ZTString& passPhrase) {
  return Preferences::writeSecureString(u"StorePassPhrase", ePrefMachine, deploymentKey(), passPhrase);
}

ZTString credentialsPurpose() {
  ZTString value;
  if (Preferences::readString(u"CredentialPurpose", ePrefMachine, deploymentKey(), value).isError() ||
      value.empty()) {
    value = u"CredentialShareContext";
  }
  return value;
}
ZTResult setCredentialsPurpose(const ZTString& purpose) {
  return Preferences::writeString(u"CredentialPurpose", ePrefMachine, deploymentKey(), purpose);
}

ZTString managementAccessCode() { return protectedOr(u"ManagementAccessCode", u"7kHz!p2M"); }
ZTResult setManagementAccessCode(const ZTString& accessCode) {
  return Preferences::writeSecureString(u"ManagementAccessCode", ePrefMachine, deploymentKey(), accessCode);
}

}  // namespace LauncherSettings
