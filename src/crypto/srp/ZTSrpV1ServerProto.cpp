#include "crypto/srp/ZTSrpV1ServerProto.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/rsa/ZTKeyDeserializerImpl.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

ZTResult ZTSrpV1ServerProto::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                    const std::shared_ptr<IHash>& hash,
                                    const std::shared_ptr<ZTSrpDatabase>& database,
                                    std::shared_ptr<ZTSrpV1ServerProto>& out) {
  std::shared_ptr<ZTSrpV1ServerProto> made(new (std::nothrow) ZTSrpV1ServerProto());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpCryptoServer::create(factory, rng, hash, ZTAsciiString(qelcrypto::srp::kGroupN),
                                                      ZTAsciiString(qelcrypto::srp::kGroupG), made->crypto_));
  made->database_ = database;
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::begin(const ZTContainer& in) {
  if (!database_) return qelcrypto::presenceCheckFailed(u"database != 0", ZT_HERE);
  ZTString id;
  QELCRYPTO_RETURN_IF_ERROR(in.getString(u"V1_Id", id));
  const ZTUTF8String identity(id);
  ztLog(ZTLogLevel::eDebug, nullptr, u"QELCrypto", u"Looking up user: '%s'.\n", id.c_str());
  ZTMemBlock verifier;
  verifier.setSecure(true);
  ZTMemWriter saltWriter(&salt_);
  ZTMemWriter verifierWriter(&verifier);
  QELCRYPTO_RETURN_IF_ERROR(database_->lookup(identity, saltWriter, verifierWriter));
  ZTMemReader reader(&verifier);
  ZTBigInt::Ptr v;
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getBigIntFactory()->createFromBytes(reader, v));
  QELCRYPTO_RETURN_IF_ERROR(crypto_->setVerifier(v));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::generateEphemeralValue() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->generateEphemeralValue());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::computePublicValue() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computePublicValue());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::writeHello(const ZTContainer&, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(out.setInt32(u"P", getProtocolVersion()));
  QELCRYPTO_RETURN_IF_ERROR(out.setMemBlock(u"V1_Salt", salt_));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::writePublicValue(const ZTContainer& in, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(writeHello(in, out));
  if (!crypto_->getB()) return qelcrypto::presenceCheckFailed(u"_B != 0", ZT_HERE);
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getB()->toBytes(writer));
  QELCRYPTO_RETURN_IF_ERROR(out.setMemBlock(u"V1_B", bytes));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::computeU(const ZTContainer&) {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeU());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::readPeerValue(const ZTContainer& in) {
  ZTBigInt::Ptr A;
  QELCRYPTO_RETURN_IF_ERROR(ZTKeyDeserializerImpl::readBigInt(*crypto_->getBigIntFactory(), in, u"V1_A", A));
  crypto_->setA(A);
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::computeS() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeS());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::computeM1() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeM1());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::computeM2() {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->computeM2());
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::writeProof(ZTContainer& out) {
  ZTMemBlock proof;
  ZTMemWriter writer(&proof);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getM2(writer));
  QELCRYPTO_RETURN_IF_ERROR(out.setMemBlock(u"V1_M2", proof));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::readProof(const ZTContainer& in) {
  ZTMemBlock proof;
  QELCRYPTO_RETURN_IF_ERROR(in.getMemBlock(u"V1_M1", proof));
  ZTMemReader reader(&proof);
  QELCRYPTO_RETURN_IF_ERROR(crypto_->verifyM1(reader));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1ServerProto::getSessionKey(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(crypto_->getSessionKey(writer));
  return ZTError::eNoError;
}
