#include "e2esec/keys/KeyManager.h"

#include <vector>

#include "crypto/core/CryptoSupport.h"
#include "crypto/primitives/ZTRngKdf.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "e2esec/E2ESecSupport.h"
#include "e2esec/keys/E2EKeysArchiver.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {
namespace {

constexpr const char16_t* kSpiIndex = u"SpiIndex";

ZTResult recordName(uint8_t spi, ZTString& name) {
  const ZTResult r = name.formatN(64, u"%s%d", u"Spi", static_cast<int32_t>(spi));
  return r.isError() ? ztErrorAt(ZTError::eUnexpected, ZT_HERE) : r;
}

ZTResult keyOf(const ZTMemBlock& bytes, std::shared_ptr<IKey>& out) {
  std::shared_ptr<ZTSymmetricKey> key;
  const ZTResult r = ZTSymmetricKey::create(bytes, key);
  if (r.isError()) return E2E_LOCATED(r);
  out = key;
  return r;
}

// Fresh key bytes in a secure block, or none for a policy without a key.
ZTResult randomKey(bool wanted, ZTMemBlockPtr& out) {
  out = std::make_shared<ZTMemBlock>();
  out->setSecure(true);
  if (!wanted) return ZTError::eNoError;
  ZTMemWriter writer(out);
  return E2E_LOCATED(ZTRngKdf::generate(kSaKeyLength, writer));
}

ZTResult keyBytes(const std::shared_ptr<IKey>& key, ZTMemBlockPtr& out) {
  out = std::make_shared<ZTMemBlock>();
  out->setSecure(true);
  if (!key) return ZTError::eNoError;
  ZTMemWriter writer(out);
  return E2E_LOCATED(ZTKeySerializer::serializeSymmetricKey(key, writer));
}

}  // namespace

KeyManager::KeyManager() { ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u">>> %s", u"KeyManager::KeyManager()"); }
KeyManager::~KeyManager() { ztLog(ZTLogLevel::eDebug, kLogTag, kLogCategory, u"<<< %s", u"KeyManager::~KeyManager()"); }

ZTResult KeyManager::exportKeyArchive(const ZTContainer& request, int64_t sessionId, ZTContainer& answer) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  E2EKeysArchiver archiver;
  ZTResult r = archiver.init(this);
  if (!r.isError()) r = archiver.exportArchive(request, sessionId, answer);
  return E2E_LOCATED(r);
}

ZTResult KeyManager::init(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  session_ = session;
  return ZTError::eNoError;
}

std::set<uint8_t> KeyManager::getSpis() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return spis_;
}

ZTResult KeyManager::createSa(uint8_t spi, uint32_t secrecyPolicy, const ZTMemBlockPtr& secrecyKey,
                              uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return createSaLocked(spi, secrecyPolicy, secrecyKey, integrityPolicy, integrityKey);
}

ZTResult KeyManager::createSaLocked(uint8_t spi, uint32_t secrecyPolicy, const ZTMemBlockPtr& secrecyKey,
                                    uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) {
  if (spi == eNullSA) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ztLog(ZTLogLevel::eInfo, kLogTag, kLogCategory, u"Creating SA for SPI=<%d>", static_cast<int32_t>(spi));
  const ZTResult r = session_->createSA(spi, secrecyPolicy, secrecyKey, integrityPolicy, integrityKey);
  if (r.isError()) return E2E_LOCATED(r);
  spis_.insert(spi);
  return r;
}

ZTResult KeyManager::createRandomKeysAndSa(uint8_t spi, uint32_t secrecyPolicy, uint32_t integrityPolicy) {
  if (spi == eNullSA) return qelcrypto::parameterCheckFailed(u"spi != eNullSA", ZT_HERE);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ztLog(ZTLogLevel::eInfo, kLogTag, kLogCategory, u"Creating Keys and SA for SPI=<%d>", static_cast<int32_t>(spi));
  ZTMemBlockPtr secrecy, integrity;
  ZTResult r = randomKey(secrecyPolicy != eCryptoNone, secrecy);
  if (!r.isError()) r = randomKey(integrityPolicy != eIntegrityNone, integrity);
  if (r.isError()) return E2E_LOCATED(r);
  return E2E_LOCATED(createSaLocked(spi, secrecyPolicy, secrecy, integrityPolicy, integrity));
}

ZTResult KeyManager::exportSAs(const ZTMemBlock& encryptKey, const ZTMemBlock& integrityKey, ZTContainer& target) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<IKey> encrypt, integrity;
  ZTResult r = keyOf(encryptKey, encrypt);
  if (!r.isError()) r = keyOf(integrityKey, integrity);
  if (r.isError()) return E2E_LOCATED(r);
  std::vector<int32_t> exported;
  for (const uint8_t spi : spis_) {
    const ZTMemBlock spiBlock(&spi, 1);
    ZTString name;
    if ((r = recordName(spi, name)).isError()) return E2E_LOCATED(r);
    uint32_t ps = 0, pi = 0;
    ZTMemBlockPtr ks = std::make_shared<ZTMemBlock>(), ki = std::make_shared<ZTMemBlock>();
    ks->setSecure(true);
    ki->setSecure(true);
    if ((r = session_->getSA(spi, ps, ks, pi, ki)).isError()) return E2E_LOCATED(r);
    std::shared_ptr<ZTSecurityAssociation> sa;
    if ((r = ZTSecurityAssociation::createFromKeyBytes(ps, *ks, pi, *ki, sa)).isError()) return E2E_LOCATED(r);
    ZTContainer record;
    if ((r = sa->serialize(encrypt, integrity, spiBlock, record)).isError()) return E2E_LOCATED(r);
    if ((r = target.setContainer(name.c_str(), record)).isError()) return E2E_LOCATED(r);
    exported.push_back(spi);
  }
  return E2E_LOCATED(target.setInt32Array(kSpiIndex, exported));
}

ZTResult KeyManager::importSAs(const ZTMemBlock& encryptKey, const ZTMemBlock& integrityKey,
                               const ZTContainer& source) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::vector<int32_t> index;
  ZTResult r = source.getInt32Array(kSpiIndex, index);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  if (index.empty()) return ZTError::eNoError;
  std::shared_ptr<IKey> encrypt, integrity;
  if (!(r = keyOf(encryptKey, encrypt)).isError()) r = keyOf(integrityKey, integrity);
  if (r.isError()) return E2E_LOCATED(r);
  for (const int32_t entry : index) {
    const uint8_t spi = static_cast<uint8_t>(entry & 0xFF);
    ZTString name;
    if ((r = recordName(spi, name)).isError()) return E2E_LOCATED(r);
    ZTContainer record;
    if (source.getContainer(name.c_str(), record).isError()) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
    if ((r = importOne(spi, encrypt, integrity, record)).isError()) return E2E_LOCATED(r);
  }
  return ZTError::eNoError;
}

ZTResult KeyManager::importOne(uint8_t spi, const std::shared_ptr<IKey>& encryptKey,
                               const std::shared_ptr<IKey>& integrityKey, const ZTContainer& record) {
  const ZTMemBlock spiBlock(&spi, 1);
  std::shared_ptr<ZTSecurityAssociation> sa;
  ZTResult r = ZTSecurityAssociation::deserialize(encryptKey, integrityKey, spiBlock, record, sa);
  if (r.isError()) return E2E_LOCATED(r);
  ZTMemBlockPtr ks, ki;
  if (!(r = keyBytes(sa->secrecyKey(), ks)).isError()) r = keyBytes(sa->integrityKey(), ki);
  if (r.isError()) return E2E_LOCATED(r);
  return E2E_LOCATED(createSaLocked(spi, sa->secrecyPolicy(), ks, sa->integrityPolicy(), ki));
}

}  // namespace e2esec
