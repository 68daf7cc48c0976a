#include "crypto/rsa/ZTKeySerializer.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/core/IKeyWrapper.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/rsa/ZTKeyDeserializerImpl.h"
#include "crypto/primitives/ZTSymmetricKey.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using qelcrypto::parameterCheckFailed;

ZTResult ZTKeySerializer::serializeSymmetricKey(const std::shared_ptr<IKey>& symmetricKey, ZTMemWriter& writer) {
  if (!symmetricKey) return parameterCheckFailed(u"symmetricKey != 0", ZT_HERE);
  std::shared_ptr<ZTSymmetricKey> key = std::dynamic_pointer_cast<ZTSymmetricKey>(symmetricKey);
  if (symmetricKey->type() != IKey::eSymmetric || !key)
    return parameterCheckFailed(u"symmetricKey->type() == IKey::eSymmetric", ZT_HERE);
  if (symmetricKey->sizeBytes() == 0) return parameterCheckFailed(u"symmetricKey->sizeBytes() > 0", ZT_HERE);
  ZTMemBlock bytes(key->bytes());
  bytes.setSecure(true);
  qelcrypto::markSecure(writer);
  ZTResult r = writer.writeBytes(bytes.data(), bytes.size());
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTKeyDeserializer::deserializeSymmetricKey(ZTMemReader& symmetricKey, std::shared_ptr<IKey>& out) {
  if (symmetricKey.remaining() == 0) return parameterCheckFailed(u"symmetricKey.getAvailable() > 0", ZT_HERE);
  std::shared_ptr<ZTSymmetricKey> key;
  ZTResult r = ZTSymmetricKey::create(symmetricKey, key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out = std::move(key);
  return ZTError::eNoError;
}

namespace {

using Deserialize = ZTResult (*)(ZTBigIntFactory&, const ZTContainer&, std::shared_ptr<IKey>&);

ZTResult withFactory(Deserialize deserialize, const ZTContainer& container, std::shared_ptr<IKey>& out) {
  std::shared_ptr<ZTBigIntFactory> factory;
  ZTResult r = ZTBigIntFactory::create(factory);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The key's own answer goes up as it is: a wrong disposition is a bare eBadParameter.
  return deserialize(*factory, container, out);
}

}  // namespace

ZTResult ZTKeyDeserializer::deserializePublicKey(const ZTContainer& publicKey, std::shared_ptr<IKey>& out) {
  return withFactory(&ZTKeyDeserializerImpl::deserializePublicKey, publicKey, out);
}

ZTResult ZTKeyDeserializer::deserializePrivateKey(const ZTContainer& privateKey, std::shared_ptr<IKey>& out) {
  return withFactory(&ZTKeyDeserializerImpl::deserializePrivateKey, privateKey, out);
}

namespace qelcrypto {

ZTResult wrapSerializedKey(IKeyWrapper& wrapper, const std::shared_ptr<IKey>& key, ZTMemWriter& wrapped) {
  ZTMemBlock keyBytes;
  ZTMemWriter writer(&keyBytes);
  QELCRYPTO_RETURN_IF_ERROR(ZTKeySerializer::serializeSymmetricKey(key, writer));
  ZTMemReader reader(&keyBytes);
  QELCRYPTO_RETURN_IF_ERROR(wrapper.wrap(reader, wrapped));
  return ZTError::eNoError;
}

ZTResult unwrapSerializedKey(IKeyUnwrapper& unwrapper, ZTMemReader& wrapped, std::shared_ptr<IKey>& key) {
  ZTMemBlock keyBytes;
  keyBytes.setSecure(true);
  ZTMemWriter writer(&keyBytes);
  QELCRYPTO_RETURN_IF_ERROR(unwrapper.unwrap(wrapped, writer));
  ZTMemReader reader(&keyBytes);
  QELCRYPTO_RETURN_IF_ERROR(ZTKeyDeserializer::deserializeSymmetricKey(reader, key));
  return ZTError::eNoError;
}

}  // namespace qelcrypto
