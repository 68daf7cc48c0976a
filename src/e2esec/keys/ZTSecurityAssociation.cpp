#include "e2esec/keys/ZTSecurityAssociation.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IKeyWrapper.h"
#include "crypto/core/IMac.h"
#include "crypto/primitives/ZTAes128Wrapper.h"
#include "crypto/primitives/ZTOpensslHmac.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "e2esec/E2ESecSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace e2esec {
namespace {

constexpr const char16_t* kIcv = u"Icv";
constexpr const char16_t* kPs = u"Ps";
constexpr const char16_t* kPi = u"Pi";
constexpr const char16_t* kKs = u"Ks";
constexpr const char16_t* kKi = u"Ki";

constexpr const char16_t* kSecrecyInvariant =
    u"((secrecyPolicy == qelcrypto::eCryptoNone) && (secrecyKey.get() == 0)) || ((secrecyPolicy != "
    u"qelcrypto::eCryptoNone) && (secrecyKey.get() != 0))";
constexpr const char16_t* kIntegrityInvariant =
    u"((integrityPolicy == qelcrypto::eIntegrityNone) && (integrityKey.get() == 0)) || ((integrityPolicy != "
    u"qelcrypto::eIntegrityNone) && (integrityKey.get() != 0))";

ZTResult wrapKey(const std::shared_ptr<IKey>& encryptKey, const std::shared_ptr<IKey>& key, ZTMemBlock& out) {
  std::shared_ptr<IKeyWrapper> wrapper;
  ZTResult r = ZTAes128Wrapper::create(encryptKey, wrapper);
  if (r.isError()) return E2E_LOCATED(r);
  ZTMemWriter writer(&out);
  return E2E_LOCATED(wrapper->wrapKey(key, writer));
}

ZTResult unwrapKey(const std::shared_ptr<IKey>& encryptKey, const ZTMemBlock& wrapped, std::shared_ptr<IKey>& out) {
  std::shared_ptr<IKeyUnwrapper> unwrapper;
  ZTResult r = ZTAes128Unwrapper::create(encryptKey, unwrapper);
  if (r.isError()) return E2E_LOCATED(r);
  ZTMemReader reader(&wrapped);
  return E2E_LOCATED(unwrapper->unwrapKey(reader, out));
}

ZTResult keyOfBytes(const ZTMemBlock& bytes, std::shared_ptr<IKey>& out) {
  ZTMemReader reader(&bytes);
  return E2E_LOCATED(ZTKeyDeserializer::deserializeSymmetricKey(reader, out));
}

}  // namespace

ZTResult ZTSecurityAssociation::create(const std::shared_ptr<IKey>& secrecyKey,
                                       const std::shared_ptr<IKey>& integrityKey, uint32_t secrecyPolicy,
                                       uint32_t integrityPolicy, std::shared_ptr<ZTSecurityAssociation>& out) {
  if ((secrecyPolicy == eCryptoNone) != (secrecyKey == nullptr)) return qelcrypto::parameterCheckFailed(kSecrecyInvariant, ZT_HERE);
  if ((integrityPolicy == eIntegrityNone) != (integrityKey == nullptr))
    return qelcrypto::parameterCheckFailed(kIntegrityInvariant, ZT_HERE);
  auto sa = std::make_shared<ZTSecurityAssociation>();
  sa->secrecyKey_ = secrecyKey;
  sa->integrityKey_ = integrityKey;
  sa->secrecyPolicy_ = secrecyPolicy;
  sa->integrityPolicy_ = integrityPolicy;
  out = std::move(sa);
  return ZTError::eNoError;
}

ZTResult ZTSecurityAssociation::createFromKeyBytes(uint32_t secrecyPolicy, const ZTMemBlock& secrecyKey,
                                                   uint32_t integrityPolicy, const ZTMemBlock& integrityKey,
                                                   std::shared_ptr<ZTSecurityAssociation>& out) {
  std::shared_ptr<IKey> secrecy, integrity;
  ZTResult r;
  if (secrecyPolicy != eCryptoNone && (r = keyOfBytes(secrecyKey, secrecy)).isError()) return E2E_LOCATED(r);
  if (integrityPolicy != eIntegrityNone && (r = keyOfBytes(integrityKey, integrity)).isError())
    return E2E_LOCATED(r);
  return E2E_LOCATED(create(secrecy, integrity, secrecyPolicy, integrityPolicy, out));
}

ZTResult ZTSecurityAssociation::checkInput(uint32_t secrecyPolicy, uint32_t integrityPolicy,
                                           const ZTMemBlock& wrappedSecrecy, const ZTMemBlock& wrappedIntegrity,
                                           const ZTMemBlock& spiBlock, ZTMemBlock& out) {
  ZTMemWriter w(&out);
  ZTResult r = w.writeUInt32(secrecyPolicy);
  // The secrecy policy is in the input twice: every participant's writer and reader agree on it.
  if (!r.isError()) r = w.writeUInt32(secrecyPolicy);
  if (!r.isError()) r = w.writeUInt32(integrityPolicy);
  for (const ZTMemBlock* block : {&wrappedSecrecy, &wrappedIntegrity, &spiBlock}) {
    if (!r.isError()) r = w.writeUInt32(block->size());
    if (!r.isError() && block->size()) r = w.writeBytes(block->data(), block->size());
  }
  return E2E_LOCATED(r);
}

ZTResult ZTSecurityAssociation::serialize(const std::shared_ptr<IKey>& encryptKey,
                                          const std::shared_ptr<IKey>& integrityKey, const ZTMemBlock& spiBlock,
                                          ZTContainer& target) const {
  ZTMemBlock ks, ki;
  ZTResult r;
  if (secrecyPolicy_ != eCryptoNone) {
    if (!secrecyKey_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
    if ((r = wrapKey(encryptKey, secrecyKey_, ks)).isError()) return E2E_LOCATED(r);
  }
  if (integrityPolicy_ != eIntegrityNone) {
    if (!integrityKey_) return ztErrorAt(ZTError::eVerifyFailed, ZT_HERE);
    if ((r = wrapKey(encryptKey, integrityKey_, ki)).isError()) return E2E_LOCATED(r);
  }
  ZTMemBlock input;
  if ((r = checkInput(secrecyPolicy_, integrityPolicy_, ks, ki, spiBlock, input)).isError()) return E2E_LOCATED(r);
  std::shared_ptr<IMac> mac;
  if ((r = ZTHmac128Sha1::create(integrityKey, mac)).isError()) return E2E_LOCATED(r);
  ZTMemBlock icv;
  ZTMemReader inputReader(&input);
  ZTMemWriter icvWriter(&icv);
  if ((r = mac->mac(inputReader, icvWriter)).isError()) return E2E_LOCATED(r);

  r = target.setMemBlock(kIcv, icv);
  if (!r.isError()) r = target.setInt32(kPs, static_cast<int32_t>(secrecyPolicy_));
  if (!r.isError()) r = target.setInt32(kPi, static_cast<int32_t>(integrityPolicy_));
  if (!r.isError()) r = target.setMemBlock(kKs, ks);
  if (!r.isError()) r = target.setMemBlock(kKi, ki);
  return E2E_LOCATED(r);
}

ZTResult ZTSecurityAssociation::deserialize(const std::shared_ptr<IKey>& encryptKey,
                                            const std::shared_ptr<IKey>& integrityKey, const ZTMemBlock& spiBlock,
                                            const ZTContainer& source, std::shared_ptr<ZTSecurityAssociation>& out) {
  ZTMemBlock icv, ks, ki;
  int32_t ps = static_cast<int32_t>(eCryptoNone), pi = static_cast<int32_t>(eIntegrityNone);
  ZTResult r = source.getMemBlock(kIcv, icv);
  if (!r.isError()) r = source.getInt32(kPs, ps);
  if (!r.isError()) r = source.getInt32(kPi, pi);
  if (!r.isError() && static_cast<uint32_t>(ps) != eCryptoNone) r = source.getMemBlock(kKs, ks);
  if (!r.isError() && static_cast<uint32_t>(pi) != eIntegrityNone) r = source.getMemBlock(kKi, ki);
  if (r.isError()) {
    ztLog(ZTLogLevel::eError, kLogTag, kLogCategory, u"%s failed", u"ZTSecurityAssociation::deserialize()");
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  const uint32_t secrecyPolicy = static_cast<uint32_t>(ps), integrityPolicy = static_cast<uint32_t>(pi);
  ZTMemBlock input;
  if ((r = checkInput(secrecyPolicy, integrityPolicy, ks, ki, spiBlock, input)).isError()) return E2E_LOCATED(r);
  std::shared_ptr<IMacVerifier> verifier;
  if ((r = ZTHmac128Sha1::createVerifier(integrityKey, verifier)).isError()) return E2E_LOCATED(r);
  ZTMemReader inputReader(&input), icvReader(&icv);
  if (ZTResult(verifier->verify(inputReader, icvReader)).isError())
    return ztErrorAt(ZTError::eSomeError, u"ZTSecurityAssociation::deserialize() - integrity check failed", ZT_HERE);

  std::shared_ptr<IKey> secrecy, integrity;
  if (secrecyPolicy != eCryptoNone && (r = unwrapKey(encryptKey, ks, secrecy)).isError()) return E2E_LOCATED(r);
  if (integrityPolicy != eIntegrityNone && (r = unwrapKey(encryptKey, ki, integrity)).isError())
    return E2E_LOCATED(r);
  return E2E_LOCATED(create(secrecy, integrity, secrecyPolicy, integrityPolicy, out));
}

}  // namespace e2esec
