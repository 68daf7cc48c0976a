// LauncherSettings: the deployment's settings that the launcher's secrets hang on, kept in the
// registry under the product key's "/Deployment" (local-machine hive) instead of in the code, each
// falling back to the shipped value when the deployment has not set its own. The pass phrase of
// the password-privacy store and the management product's access code are protected values under
// the machine's data-protection key; they are never logged.
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace LauncherSettings {

ZTString deploymentKey();

// The pass phrase of the password-privacy store (a GUID text in braces).
ZTString storePassPhrase();
ZTResult setStorePassPhrase(const ZTString& passPhrase);
// The purpose text of the credentials' split-key wrap; the same wherever the store is unwrapped.
ZTString credentialsPurpose();
ZTResult setCredentialsPurpose(const ZTString& purpose);
// The access code of unattended setups made for the management product's accounts.
ZTString managementAccessCode();
ZTResult setManagementAccessCode(const ZTString& accessCode);

}  // namespace LauncherSettings
