#include "launcher/storage/PasswordPrivacyManager.h"

#include <memory>
#include <vector>

#include "crypto/entry/ZTSecureEntry.h"
#include "crypto/envelope/ZTSplitKeySecretWrap.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/LauncherSettings.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTNarrowString.h"

namespace PasswordPrivacyManager {
namespace {

const char16_t kKey1[] = u"PPKey1";
const char16_t kSecret[] = u"PPSecret";

std::unique_ptr<ZTRegistryEntry> store() {
  return std::unique_ptr<ZTRegistryEntry>(
      ZTSecureEntry::create(Preferences::secureKey(), LauncherSettings::storePassPhrase(), Preferences::kMachineHive, 0));
}

ZTResult initWrap(ZTSplitKeySecretWrap& wrap) {
  return wrap.init(ZTUTF8String(LauncherSettings::credentialsPurpose()));
}

std::vector<ZTMemBlock> secureShares() {
  std::vector<ZTMemBlock> shares(2);
  for (auto& share : shares) share.setSecure(true);
  return shares;
}

}  // namespace

ZTResult wrapCredentials(const ZTString& domain, const ZTString& account, const ZTString& password,
                         ZTString& wrapped, ZTString& key1, ZTString& customerKey) {
  ZTContainer plain;
  plain.setString(u"CredDomain", domain);
  plain.setString(u"CredAccount", account);
  ZTResult r = plain.setString(u"CredPassword", password);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString xml(true);
  plain.toXML(xml);
  plain.clear();
  ZTSplitKeySecretWrap wrap;
  r = initWrap(wrap);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::vector<ZTMemBlock> shares = secureShares();
  ZTContainer envelope;
  r = wrap.wrap(xml, shares, envelope);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = shares[0].toHex(key1);
  if (!r.isError()) r = shares[1].toHex(customerKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  envelope.toXML(wrapped);
  return ZTError::eNoError;
}

ZTResult unwrapCredentials(const ZTString& wrapped, const ZTString& key1, const ZTString& customerKey,
                           ZTString& domain, ZTString& account, ZTString& password) {
  ZTContainer envelope;
  ZTResult r = envelope.fromXML(wrapped);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::vector<ZTMemBlock> shares = secureShares();
  r = shares[0].fromHex(key1);
  if (!r.isError()) r = shares[1].fromHex(customerKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTSplitKeySecretWrap wrap;
  r = initWrap(wrap);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTString xml(true);
  r = wrap.unwrap(envelope, shares, xml);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer plain;
  r = plain.fromXML(xml);
  if (!r.isError()) r = plain.getString(u"CredDomain", domain);
  if (!r.isError()) r = plain.getString(u"CredAccount", account);
  if (!r.isError()) r = plain.getString(u"CredPassword", password);
  plain.clear();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult storePasswordPrivacy(const ZTString& key1, const ZTString& wrapped) {
  auto entry = store();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = entry->writeString(kKey1, key1.c_str());
  ZTResult second = entry->writeString(kSecret, wrapped.c_str());
  if (r.isError()) {
    r.appendResult(second, ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  return second.isError() ? ztResultAt(second, ZT_HERE) : second;
}

ZTResult hasPasswordPrivacy() {
  auto entry = store();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  for (const char16_t* name : {kSecret, kKey1}) {
    ZTString value(true);
    ZTResult r = entry->readString(name, value, u"");
    if (r.getCode() == ZTError::eNotFound) return ZTStatus::eNo;
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTStatus::eYes;
}

ZTResult loadCredentials(const ZTString& customerKey, ZTString& domain, ZTString& account, ZTString& password) {
  auto entry = store();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTString wrapped(true), key1(true);
  ZTResult r = entry->readString(kSecret, wrapped, u"");
  if (!r.isError()) r = entry->readString(kKey1, key1, u"");
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return unwrapCredentials(wrapped, key1, customerKey, domain, account, password);
}

ZTResult clearPasswordPrivacy() {
  auto entry = store();
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  for (const char16_t* name : {kKey1, kSecret}) {
    ZTResult r = entry->deleteValue(name);
    if (r.isError() && r.getCode() != ZTError::eNotFound) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

}  // namespace PasswordPrivacyManager
