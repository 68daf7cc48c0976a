// PasswordPrivacyManager: keeps the customer's Windows credentials for unattended logon wrapped
// under a split key, so that neither this computer (which keeps Key1) nor the broker (which gets
// the customer key) can recover them alone. Stateless; each call opens its own protected store
// under the product key's "/Secure" in the local-machine hive.
#pragma once

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace PasswordPrivacyManager {

ZTResult wrapCredentials(const ZTString& domain, const ZTString& account, const ZTString& password,
                         ZTString& wrapped, ZTString& key1, ZTString& customerKey);
ZTResult unwrapCredentials(const ZTString& wrapped, const ZTString& key1, const ZTString& customerKey,
                           ZTString& domain, ZTString& account, ZTString& password);
ZTResult storePasswordPrivacy(const ZTString& key1, const ZTString& wrapped);
// ZTStatus::eYes when both values are stored, eNo when either is missing, else the registry error.
ZTResult hasPasswordPrivacy();
ZTResult loadCredentials(const ZTString& customerKey, ZTString& domain, ZTString& account, ZTString& password);
ZTResult clearPasswordPrivacy();

}  // namespace PasswordPrivacyManager
