#include "e2esec/keys/E2EKeysArchiver.h"

#include <cstring>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IKeyWrapper.h"
#include "crypto/core/IMac.h"
#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/primitives/ZTRngKdf.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "crypto/rsa/ZTRsaOaep.h"
#include "e2esec/E2ESecSupport.h"
#include "e2esec/keys/KeyManager.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace e2esec {
namespace {

constexpr const char16_t* kFunction = u"E2EKeysArchiver::_exportSecurityAssociations()";

ZTResult failed(const ZTResultCode& code, const char16_t* file, int32_t line, const char* function) {
  ztLog(ZTLogLevel::eError, kLogTag, kLogCategory, u"%s failed", kFunction);
  return ztErrorAt(code, file, line, function);
}

ZTResult deriveKey(const ZTMemBlock& master, const char* label, std::shared_ptr<IKey>& out) {
  ZTMemReader secret(&master);
  const ZTMemBlock info(label, static_cast<uint32_t>(std::strlen(label)));
  ZTMemReader other(&info);
  return E2E_LOCATED(ZTAnsiX942Kdf::deriveSymmetricKey(secret, other, kSaKeyLength, out));
}

const ZTMemBlock& bytesOf(const std::shared_ptr<IKey>& key) {
  static const ZTMemBlock none;
  const auto* symmetric = dynamic_cast<const ZTSymmetricKey*>(key.get());
  return symmetric ? symmetric->bytes() : none;
}

}  // namespace

E2EKeysArchiver::E2EKeysArchiver() {
  ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u">>> %s", u"E2EKeysArchiver::E2EKeysArchiver()");
}
E2EKeysArchiver::~E2EKeysArchiver() {
  ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"<<< %s", u"E2EKeysArchiver::~E2EKeysArchiver()");
}

ZTResult E2EKeysArchiver::init(KeyManager* keyManager) {
  if (!keyManager) return qelcrypto::parameterCheckFailed(u"keyManager != 0", ZT_HERE);
  _keyManager = keyManager;
  return ZTError::eNoError;
}

ZTResult E2EKeysArchiver::exportArchive(const ZTContainer& request, int64_t sessionId, ZTContainer& answer) {
  if (!_keyManager) {
    ZTResult r = qelcrypto::parameterCheckFailed(u"_keyManager != 0", ZT_HERE);
    r.setCode(ZTError::eBadState);
    return r;
  }
  return E2E_LOCATED(_exportSecurityAssociations(request, sessionId, answer));
}

ZTResult E2EKeysArchiver::header(const ZTContainer& answer, ZTMemBlock& out) {
  int32_t version = 0;
  int64_t sessionId = 0;
  ZTString domain, diversifier;
  if (answer.getInt32(u"Version", version).isError() || answer.getString(u"Domain", domain).isError() ||
      answer.getString(u"Diversifier", diversifier).isError() || answer.getInt64(u"SessionId", sessionId).isError())
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  ZTMemWriter w(&out);
  ZTResult r = w.writeInt32(version);
  if (!r.isError()) r = w.writeString(domain);
  if (!r.isError()) r = w.writeString(diversifier);
  if (!r.isError()) r = w.writeInt64(sessionId);
  return E2E_LOCATED(r);
}

ZTResult E2EKeysArchiver::_exportSecurityAssociations(const ZTContainer& request, int64_t sessionId,
                                                       ZTContainer& answer) {
  int32_t version = 0;
  ZTString domain, diversifier;
  ZTContainer publicKeyForm;
  if (request.getInt32(u"Version", version).isError() || request.getString(u"Domain", domain).isError() ||
      request.getString(u"Diversifier", diversifier).isError() ||
      request.getContainer(u"PublicKey", publicKeyForm).isError())
    return failed(ZTError::eBadFormat, ZT_HERE);
  if (version != 0) {
    ZTResult r(ZTError::eBadProtocol, u"%s - unsupported version %d", kFunction, version);
    return E2E_LOCATED(r);
  }
  std::shared_ptr<IKey> publicKey;
  if (ZTKeyDeserializer::deserializePublicKey(publicKeyForm, publicKey).isError())
    return failed(ZTError::eBadFormat, ZT_HERE);

  // The master key and the keys derived from it live only for this call, in secure storage.
  std::shared_ptr<IKey> master, secrecy, integrity;
  ZTResult r = ZTRngKdf::generateSymmetricKey(kSaKeyLength, master);
  if (!r.isError()) r = deriveKey(bytesOf(master), kSecrecyLabel, secrecy);
  if (!r.isError()) r = deriveKey(bytesOf(master), kIntegrityLabel, integrity);
  ZTContainer payload;
  if (!r.isError()) r = _keyManager->exportSAs(bytesOf(secrecy), bytesOf(integrity), payload);
  if (!r.isError()) r = answer.setInt32(u"Version", 0);
  if (!r.isError()) r = answer.setString(u"Domain", domain);
  if (!r.isError()) r = answer.setString(u"Diversifier", diversifier);
  if (!r.isError()) r = answer.setInt64(u"SessionId", sessionId);
  if (!r.isError()) r = answer.setContainer(u"Payload", payload);

  ZTMemBlock input, icv;
  std::shared_ptr<IMac> mac;
  if (!r.isError()) r = header(answer, input);
  if (!r.isError()) r = ZTHmac128Sha1::create(integrity, mac);
  if (!r.isError()) {
    ZTMemReader inputReader(&input);
    ZTMemWriter icvWriter(&icv);
    r = mac->mac(inputReader, icvWriter);
  }
  if (!r.isError()) r = answer.setMemBlock(u"ICV", icv);

  std::shared_ptr<IKeyWrapper> wrapper;
  ZTMemBlock ciphertext;
  ZTContainer wrapped;
  if (!r.isError()) r = ZTRsa1024OaepWrapper::create(publicKey, wrapper);
  if (!r.isError()) {
    ZTMemWriter writer(&ciphertext);
    r = wrapper->wrapKey(master, writer);
  }
  if (!r.isError()) r = wrapped.setString(u"WrappingAlgorithm", u"rsa-oaep-mgf1p");
  if (!r.isError()) r = wrapped.setMemBlock(u"Ciphertext", ciphertext);
  if (!r.isError()) r = answer.setContainer(u"PublicKey", publicKeyForm);
  if (!r.isError()) r = answer.setContainer(u"Key", wrapped);
  if (r.isError()) return failed(ZTError::eUnexpected, ZT_HERE);
  return r;
}

}  // namespace e2esec
