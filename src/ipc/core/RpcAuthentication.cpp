#include "ipc/core/RpcAuthentication.h"

#include "crypto/core/ISigner.h"
#include "crypto/rsa/ZTKeySerializer.h"
#include "crypto/rsa/ZTRsaPkcs1v20Sha1Signer.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

namespace {

using Deserialize = ZTResult (*)(const ZTContainer&, std::shared_ptr<IKey>&);

ZTResult keyFromXml(std::shared_ptr<IKey>& key, const ZTString& text, Deserialize deserialize) {
  key.reset();
  ZTContainer container;
  ZTResult r = container.fromXML(text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = deserialize(container, key);
  if (r.isError()) {
    key.reset();
    return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

}  // namespace

ZTResult RpcAuthentication::publicKeyFromXml(std::shared_ptr<IKey>& key, const ZTString& text) {
  return keyFromXml(key, text, &ZTKeyDeserializer::deserializePublicKey);
}

ZTResult RpcAuthentication::privateKeyFromXml(std::shared_ptr<IKey>& key, const ZTString& text) {
  return keyFromXml(key, text, &ZTKeyDeserializer::deserializePrivateKey);
}

ZTResult RpcAuthentication::sign(const std::shared_ptr<IKey>& key, ZTMemReader& data, ZTMemWriter& signature) {
  std::shared_ptr<ISigner> signer;
  const ZTResult r = ZTRsa1024Pkcs1v20Sha1Signer::create(key, signer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResultCode code = signer->sign(data, signature);
  return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_HERE);
}

ZTResult RpcAuthentication::verify(const std::shared_ptr<IKey>& key, ZTMemReader& data, ZTMemReader& signature) {
  std::shared_ptr<IVerifier> verifier;
  const ZTResult r = ZTRsa1024Pkcs1v20Sha1Verifier::create(key, verifier);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResultCode code = verifier->verify(data, signature);
  return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_HERE);
}
