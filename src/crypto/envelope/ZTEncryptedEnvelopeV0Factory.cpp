/*
 * Sealing draws a fresh content key, derives a second key from it for the ICV, encrypts the data,
 * computes the ICV and wraps the content key under the caller's key. Opening runs the same path
 * backwards: it takes the wrapping algorithm from the envelope, unwraps the content key and
 * derives the integrity key again. Both directions go through integrityKeyOf and macInput, so a
 * change to either makes stored envelopes fail verification. Results reach the caller last:
 * envelope members are set after all cryptographic steps, and opened data is written after the ICV
 * check. The random generator is the only state a call changes.
 */
#include "crypto/envelope/ZTEncryptedEnvelopeV0Factory.h"

#include <cstring>

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IMac.h"
#include "crypto/primitives/ZTAes128QelCtr.h"
#include "crypto/primitives/ZTAes128Wrapper.h"
#include "crypto/primitives/ZTAnsiX942Kdf.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/primitives/ZTRng.h"
#include "crypto/rsa/ZTRsaOaep.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

using qelcrypto::parameterCheckFailed;

namespace {

constexpr const char16_t* kWrappingAlgorithmField = u"WrappingAlgorithm";
// Names the wrapped key inside the "Key" container. The envelope has a member of the same name for
// the encrypted data, so only the container tells the two apart.
constexpr const char16_t* kCiphertextField = u"Ciphertext";
// The two names are stored in envelopes and select the unwrapper when one is opened, so renaming
// either makes existing envelopes unreadable.
constexpr const char16_t* kAesKeyWrapName = u"kw-aes128";
constexpr const char16_t* kRsaOaepName = u"rsa-oaep-mgf1p";
constexpr uint32_t kContentKeyBytes = 16;
constexpr uint32_t kIntegrityKeyBytes = 16;
// The other information of the integrity key's derivation; every reader and writer of envelopes
// must use these 26 bytes.
constexpr char kIntegrityLabel[] = "ZTEncryptedEnvelope/ICV/v0";
// sizeof counts the terminating zero, which is not part of the derivation: 27 - 1 = 26.
static_assert(sizeof kIntegrityLabel - 1 == 26);

// Feeds the raw bytes of the content key to the key derivation as the secret, with the label as
// other information. The result depends on nothing else, so the opener gets the same key from the
// unwrapped content key and the envelope need not carry it.
ZTResult integrityKeyOf(const std::shared_ptr<IKey>& contentKey, std::shared_ptr<IKey>& out) {
  ZTMemBlock keyBytes;
  ZTMemWriter keyWriter(&keyBytes);
  ZTResult r = ZTKeySerializer::serializeSymmetricKey(contentKey, keyWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTMemBlock label(kIntegrityLabel, sizeof kIntegrityLabel - 1);
  ZTMemReader secret(&keyBytes), otherInfo(&label);
  r = ZTAnsiX942Kdf::deriveSymmetricKey(secret, otherInfo, kIntegrityKeyBytes, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// IV || ciphertext, the bytes the ICV covers.
ZTResult macInput(const ZTMemBlock& iv, const ZTMemBlock& ciphertext, ZTMemBlock& out) {
  ZTResult r = out.assign(iv.data(), iv.size());
  // The ciphertext goes in right behind the IV: a 16-byte IV and 5 bytes of ciphertext give 21
  // bytes. For empty ciphertext the write is skipped and the IV alone is covered.
  if (!r.isError() && ciphertext.size()) r = out.writeAt(ciphertext.data(), ciphertext.size(), iv.size());
  return r;
}

}  // namespace

ZTResult ZTEncryptedEnvelopeV0Factory::createEnvelope(const std::shared_ptr<IKey>& wrappingKey, ZTMemReader& data,
                                                      ZTContainer& envelope) {
  // Made once and kept for later calls. Nothing here locks it, which is why a factory must not be
  // shared between threads at the same time.
  if (!rng_) {
    ZTResult r = ZTRng::create(rng_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTMemBlock contentBytes;
  // Marked before the writer fills the block, so the key bytes never sit in it unmarked.
  contentBytes.setSecure(true);
  ZTMemWriter contentWriter(&contentBytes);
  ZTResult r = rng_->getBytes(kContentKeyBytes, contentWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IKey> contentKey, integrityKey;
  ZTMemReader contentReader(&contentBytes);
  r = ZTKeyDeserializer::deserializeSymmetricKey(contentReader, contentKey);
  if (!r.isError()) r = integrityKeyOf(contentKey, integrityKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  ZTMemBlock iv;
  ZTMemWriter ivWriter(&iv);
  r = rng_->getBytes(ZTAes128QelCtrEncryptor::ivLength(), ivWriter);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IEncryptor> encryptor;
  std::shared_ptr<IMac> mac;
  ZTMemReader ivReader(&iv);
  r = ZTAes128QelCtrEncryptor::create(contentKey, ivReader, encryptor);
  // The MAC gets the derived key, not the content key, so that encryption and integrity do not
  // share one key.
  if (!r.isError()) r = ZTHmac128Sha1::create(integrityKey, mac);
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  ZTMemBlock ciphertext, icv, covered;
  ZTMemWriter ciphertextWriter(&ciphertext), icvWriter(&icv);
  ZTResultCode code = encryptor->encrypt(data, ciphertextWriter);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  // The ICV covers the encrypted bytes, so this must follow encryption. Including the IV means
  // that changing either one is detected.
  r = macInput(iv, ciphertext, covered);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader coveredReader(&covered);
  code = mac->mac(coveredReader, icvWriter);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);

  ZTContainer wrappedKey;
  ZTMemBlock wrapped;
  ZTMemWriter wrappedWriter(&wrapped);
  std::shared_ptr<IKeyWrapper> wrapper;
  const char16_t* algorithmName = nullptr;
  // Picks the wrapper and the name stored for the opener, which must match: 4480 gives
  // "kw-aes128", 272 gives "rsa-oaep-mgf1p", and a value such as 5 ends in eBadParameter. By then
  // the data reader has been consumed, but the envelope is still untouched.
  if (algorithm_ == kAes128KeyWrap) {
    r = ZTAes128Wrapper::create(wrappingKey, wrapper);
    algorithmName = kAesKeyWrapName;
  } else if (algorithm_ == kRsaOaep) {
    r = ZTRsa1024OaepWrapper::create(wrappingKey, wrapper);
    algorithmName = kRsaOaepName;
  } else {
    return ztResultAt(ZTResult(ZTError::eBadParameter, u"Invalid key wrapping algorithm <%u>", algorithm_), ZT_HERE);
  }
  // A failed create above is still held in r, so the null wrapper is not used.
  if (!r.isError()) r = wrapper->wrapKey(contentKey, wrappedWriter);
  if (!r.isError()) r = wrappedKey.setString(kWrappingAlgorithmField, algorithmName);
  if (!r.isError()) r = wrappedKey.setMemBlock(kCiphertextField, wrapped);
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  // The members go in only now, so a failure in any step above leaves the caller's envelope as it
  // was.
  r = envelope.setInt32(u"Version", kEncryptedEnvelopeVersion);
  if (!r.isError()) r = envelope.setContainer(u"Key", wrappedKey);
  if (!r.isError()) r = envelope.setMemBlock(u"IV", iv);
  if (!r.isError()) r = envelope.setMemBlock(u"Ciphertext", ciphertext);
  if (!r.isError()) r = envelope.setMemBlock(u"ICV", icv);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTEncryptedEnvelopeV0Factory::openEnvelope(const std::shared_ptr<IKey>& unwrappingKey,
                                                    const ZTContainer& envelope, ZTMemWriter& data) {
  // Starts at a value that differs from version 0, so a variable left unset cannot pass the check
  // below.
  int32_t envelopeVersion = -1;
  ZTResult r = envelope.getInt32(u"Version", envelopeVersion);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (envelopeVersion != kEncryptedEnvelopeVersion)
    return parameterCheckFailed(u"envelopeVersion == kEncryptedEnvelopeVersion", ZT_HERE);

  ZTContainer wrappedKey;
  r = envelope.getContainer(u"Key", wrappedKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Both members are checked first, so an incomplete "Key" container is reported as a failed
  // parameter check that names the member.
  if (wrappedKey.isMember(kWrappingAlgorithmField) != ZTStatus::eYes)
    return parameterCheckFailed(u"wrappedKey.isMember(kWrappingAlgorithmField) == ZTStatus::eYes", ZT_HERE);
  if (wrappedKey.isMember(kCiphertextField) != ZTStatus::eYes)
    return parameterCheckFailed(u"wrappedKey.isMember(kCiphertextField) == ZTStatus::eYes", ZT_HERE);
  ZTString algorithm;
  ZTMemBlock wrapped;
  r = wrappedKey.getString(kWrappingAlgorithmField, algorithm);
  if (!r.isError()) r = wrappedKey.getMemBlock(kCiphertextField, wrapped);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IKeyUnwrapper> unwrapper;
  // The stored name matches in any letter case. The comparison returns a status to be tested
  // against eEqualTo, not a truth value.
  if (algorithm.compareNoCase(kAesKeyWrapName).getCode() == ZTStatus::eEqualTo) {
    r = ZTAes128Unwrapper::create(unwrappingKey, unwrapper);
  } else if (algorithm.compareNoCase(kRsaOaepName).getCode() == ZTStatus::eEqualTo) {
    r = ZTRsa1024OaepUnwrapper::create(unwrappingKey, unwrapper);
  } else {
    return ztResultAt(ZTResult(ZTError::eBadParameter, u"Invalid key wrapping algorithm <%s>", algorithm.c_str()),
                      ZT_HERE);
  }
  std::shared_ptr<IKey> contentKey, integrityKey;
  ZTMemReader wrappedReader(&wrapped);
  // r may still hold the error of the create call in either branch; the unwrapper is used only if
  // that succeeded.
  if (!r.isError()) r = unwrapper->unwrapKey(wrappedReader, contentKey);
  if (!r.isError()) r = integrityKeyOf(contentKey, integrityKey);
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  ZTMemBlock iv, ciphertext, icv, plain, covered;
  plain.setSecure(true);
  r = envelope.getMemBlock(u"IV", iv);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IDecryptor> decryptor;
  std::shared_ptr<IMacVerifier> verifier;
  ZTMemReader ivReader(&iv);
  r = ZTAes128QelCtrDecryptor::create(contentKey, ivReader, decryptor);
  if (!r.isError()) r = ZTHmac128Sha1::createVerifier(integrityKey, verifier);
  if (!r.isError()) r = envelope.getMemBlock(u"Ciphertext", ciphertext);
  if (!r.isError()) r = envelope.getMemBlock(u"ICV", icv);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader ciphertextReader(&ciphertext);
  ZTMemWriter plainWriter(&plain);
  // Decrypts into a local secure block before the ICV is checked. The caller's writer must stay
  // untouched until verify succeeds, so nothing may be copied out of plain before then.
  ZTResultCode code = decryptor->decrypt(ciphertextReader, plainWriter);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  // Rebuilt from the IV and ciphertext as stored, in the order used for sealing; the decrypted
  // bytes play no part in the check.
  r = macInput(iv, ciphertext, covered);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemReader coveredReader(&covered), icvReader(&icv);
  code = verifier->verify(coveredReader, icvReader);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  // An envelope of empty data is valid: it has passed the ICV check and succeeds without a write.
  if (plain.size() == 0) return ZTError::eNoError;
  r = data.writeBytes(plain.data(), plain.size());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
