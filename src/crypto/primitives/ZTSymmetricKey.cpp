#include "crypto/primitives/ZTSymmetricKey.h"

#include <cstddef>
#include <new>

#include "crypto/core/CryptoSupport.h"

#include "runtime/core/ZTMemReader.h"

ZTSymmetricKey::ZTSymmetricKey() { bytes_.setSecure(true); }

ZTResult ZTSymmetricKey::create(std::shared_ptr<ZTSymmetricKey>& out) {
  ZTSymmetricKey* key = new (std::nothrow) ZTSymmetricKey();
  if (!key) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(key);
  return ZTError::eNoError;
}

ZTResult ZTSymmetricKey::create(ZTMemReader& reader, uint32_t count, std::shared_ptr<ZTSymmetricKey>& out) {
  ZTResult r = reader.checkAvailable(count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<ZTSymmetricKey> key;
  r = create(key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = key->bytes_.resize(count);
  if (!r.isError()) r = reader.readBytes(key->bytes_.data(), count);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(key);
  return ZTError::eNoError;
}

ZTResult ZTSymmetricKey::create(ZTMemReader& reader, std::shared_ptr<ZTSymmetricKey>& out) {
  return create(reader, reader.remaining(), out);
}

ZTResult ZTSymmetricKey::create(const ZTMemBlock& block, std::shared_ptr<ZTSymmetricKey>& out) {
  ZTMemReader reader(&block);
  return create(reader, block.size(), out);
}

ZTResult ZTSymmetricKey::forCipher(const std::shared_ptr<IKey>& key, uint32_t length,
                                   std::shared_ptr<ZTSymmetricKey>& out) {
  if (!key) return qelcrypto::parameterCheckFailed(u"key", ZT_HERE);
  std::shared_ptr<ZTSymmetricKey> symmetric = std::dynamic_pointer_cast<ZTSymmetricKey>(key);
  if (key->type() != IKey::eSymmetric || !symmetric)
    return qelcrypto::parameterCheckFailed(u"(key->type() == IKey::eSymmetric)", ZT_HERE,
                                           u"Invalid key type: Expected <%u>. Actual <%u>.", IKey::eSymmetric,
                                           key->type());
  if (key->sizeBytes() != length)
    return qelcrypto::parameterCheckFailed(u"(key->sizeBytes() == keyLengthBytes())", ZT_HERE,
                                           u"Invalid key size: Expected <%Iu>. Actual <%Iu>.",
                                           static_cast<size_t>(length), static_cast<size_t>(key->sizeBytes()));
  out = std::move(symmetric);
  return ZTError::eNoError;
}
