#include "crypto/srp/ZTSrpV1V0ClientAdapter.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/srp/ZTSrpSupport.h"
#include "runtime/containers/ZTContainer.h"

using namespace qelcrypto::srp;

ZTResult ZTSrpV1V0ClientAdapter::create(const std::shared_ptr<ZTBigIntFactory>& factory,
                                        const std::shared_ptr<ZTRng>& rng, const std::shared_ptr<IHash>& hash,
                                        const ZTUTF8String& identity, const ZTUTF8String& password,
                                        std::shared_ptr<ZTSrpV1V0ClientAdapter>& out) {
  std::shared_ptr<ZTSrpV1ClientProto> inner;
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1ClientProto::create(factory, rng, hash, identity, password, inner));
  std::shared_ptr<ZTSrpV1V0ClientAdapter> made(new (std::nothrow) ZTSrpV1V0ClientAdapter(std::move(inner)));
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTSrpV1V0ClientAdapter::ZTSrpV1V0ClientAdapter(std::shared_ptr<ZTSrpV1ClientProto> inner)
    : inner_(std::move(inner)), _useV0Names(true) {}

ZTResult ZTSrpV1V0ClientAdapter::writeHello(const ZTContainer& in, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(inner_->writeHello(in, out));
  ZTString id;
  QELCRYPTO_RETURN_IF_ERROR(out.getString(u"V1_Id", id));
  QELCRYPTO_RETURN_IF_ERROR(out.setString(u"Id", id));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientAdapter::writePublicValue(const ZTContainer& in, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(inner_->writePublicValue(in, out));
  QELCRYPTO_RETURN_IF_ERROR(binaryAsHex(out, u"V1_A", u"A", false));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientAdapter::readPeerValue(const ZTContainer& in) {
  bool stated = false;
  QELCRYPTO_RETURN_IF_ERROR(checkStatedVersion(in, getProtocolVersion(), stated));
  if (stated) {
    _useV0Names = false;
    QELCRYPTO_RETURN_IF_ERROR(inner_->readPeerValue(in));
    return ZTError::eNoError;
  }
  // A version-0 server's verifier leaves the identity out of x.
  inner_->crypto()->setUsername(ZTUTF8String());
  ZTMemBlock salt;
  QELCRYPTO_RETURN_IF_ERROR(readBase64Member(in, u"Salt", salt));
  QELCRYPTO_RETURN_IF_ERROR(
      withBinary(in, u"V1_Salt", salt, [this](const ZTContainer& copy) { return inner_->readPeerValue(copy); }));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientAdapter::computeU(const ZTContainer& in) {
  if (!_useV0Names) return inner_->computeU(in);
  ZTMemBlock bytes;
  QELCRYPTO_RETURN_IF_ERROR(readHexMember(in, u"B", bytes));
  QELCRYPTO_RETURN_IF_ERROR(
      withBinary(in, u"V1_B", bytes, [this](const ZTContainer& copy) { return inner_->computeU(copy); }));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientAdapter::writeProof(ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(inner_->writeProof(out));
  if (_useV0Names) QELCRYPTO_RETURN_IF_ERROR(binaryAsBase64(out, u"V1_M1", u"M1", true));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientAdapter::readProof(const ZTContainer& in) {
  if (!_useV0Names) return inner_->readProof(in);
  ZTMemBlock proof;
  QELCRYPTO_RETURN_IF_ERROR(readBase64Member(in, u"M2", proof));
  QELCRYPTO_RETURN_IF_ERROR(
      withBinary(in, u"V1_M2", proof, [this](const ZTContainer& copy) { return inner_->readProof(copy); }));
  return ZTError::eNoError;
}
