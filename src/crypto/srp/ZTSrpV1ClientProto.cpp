#include "crypto/srp/ZTSrpV1ClientProto.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/rsa/ZTKeyDeserializerImpl.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

ZTResult ZTSrpV1ClientProto::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                    const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                                    const ZTUTF8String& password, std::shared_ptr<ZTSrpV1ClientProto>& out) {
  std::shared_ptr<ZTSrpV1ClientProto> made(new (std::nothrow) ZTSrpV1ClientProto());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpCryptoClient::create(factory, rng, hash, ZTAsciiString(qelcrypto::srp::kGroupN),
                                                      ZTAsciiString(qelcrypto::srp::kGroupG), identity, password,
                                                      made->crypto_));
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::begin(const ZTContainer&) { return ZTError::eNoError; }

ZTResult ZTSrpV1ClientProto::generateEphemeralValue() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->generateEphemeralValue());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::computePublicValue() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computePublicValue());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::writeHello(const ZTContainer&, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(out.setInt32(u"P", getProtocolVersion()));
  QELCRYPTO_RETURN_IF_ERROR(out.setString(u"V1_Id", ZTString(crypto_->getUsername())));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::writePublicValue(const ZTContainer&, ZTContainer& out) {
  if (!crypto_->getA()) return qelcrypto::presenceCheckFailed(u"_A != 0", ZT_HERE);
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getA()->toBytes(writer));
  QELCRYPTO_RETURN_IF_ERROR(out.setMemBlock(u"V1_A", bytes));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::computeU(const ZTContainer& in) {
  ZTBigInt::Ptr B;
  QELCRYPTO_RETURN_IF_ERROR(ZTKeyDeserializerImpl::readBigInt(*crypto_->getBigIntFactory(), in, u"V1_B", B));
  QELCRYPTO_RETURN_IF_ERROR(crypto_->setB(B));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::readPeerValue(const ZTContainer& in) {
  ZTMemBlock salt;
  QELCRYPTO_RETURN_IF_ERROR(in.getMemBlock(u"V1_Salt", salt));
  ZTMemReader reader(&salt);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->setSalt(reader));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::computeS() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeS());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::computeM1() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeM1());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::computeM2() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeM2());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::writeProof(ZTContainer& out) {
  ZTMemBlock proof;
  ZTMemWriter writer(&proof);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getM1(writer));
  QELCRYPTO_RETURN_IF_ERROR(out.setMemBlock(u"V1_M1", proof));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::readProof(const ZTContainer& in) {
  ZTMemBlock proof;
  QELCRYPTO_RETURN_IF_ERROR(in.getMemBlock(u"V1_M2", proof));
  ZTMemReader reader(&proof);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->verifyM2(reader));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ClientProto::getSessionKey(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getSessionKey(writer));
  return ZTError::eNoError;
}
