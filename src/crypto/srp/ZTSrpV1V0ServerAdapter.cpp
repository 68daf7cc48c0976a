#include "crypto/srp/ZTSrpV1V0ServerAdapter.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/srp/ZTSrpSupport.h"
#include "runtime/containers/ZTContainer.h"

using namespace qelcrypto::srp;

ZTResult ZTSrpV1V0ServerAdapter::create(const std::shared_ptr<ZTBigIntFactory>& factory,
                                        const std::shared_ptr<ZTRng>& rng, const std::shared_ptr<IHash>& hash,
                                        const std::shared_ptr<ZTSrpDatabase>& database, bool v0NamesAfterVersion,
                                        std::shared_ptr<ZTSrpV1V0ServerAdapter>& out) {
  std::shared_ptr<ZTSrpV1ServerProto> inner;
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1ServerProto::create(factory, rng, hash, database, inner));
  std::shared_ptr<ZTSrpV1V0ServerAdapter> made(new (std::nothrow)
                                                   ZTSrpV1V0ServerAdapter(std::move(inner), v0NamesAfterVersion));
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out = std::move(made);
  return ZTError::eNoError;
}

ZTSrpV1V0ServerAdapter::ZTSrpV1V0ServerAdapter(std::shared_ptr<ZTSrpV1ServerProto> inner, bool v0NamesAfterVersion)
    : inner_(std::move(inner)), _useV0Names(true), _v0NamesAfterVersion(v0NamesAfterVersion) {}

ZTResult ZTSrpV1V0ServerAdapter::begin(const ZTContainer& in) {
  bool stated = false;
  QELCRYPTO_RETURN_IF_ERROR(checkStatedVersion(in, getProtocolVersion(), stated));
  if (stated) {
    _useV0Names = _v0NamesAfterVersion;
  }
  if (!_useV0Names) return inner_->begin(in);
  ZTString id;
  QELCRYPTO_RETURN_IF_ERROR(in.getString(u"Id", id));
  ZTContainer copy(in);
  QELCRYPTO_RETURN_IF_ERROR(copy.setString(u"V1_Id", id));
  QELCRYPTO_RETURN_IF_ERROR(inner_->begin(copy));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ServerAdapter::writeHello(const ZTContainer& in, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(inner_->writeHello(in, out));
  if (_useV0Names) QELCRYPTO_RETURN_IF_ERROR(binaryAsBase64(out, u"V1_Salt", u"Salt", false));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ServerAdapter::writePublicValue(const ZTContainer& in, ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(writeHello(in, out));
  QELCRYPTO_RETURN_IF_ERROR(inner_->writePublicValue(in, out));
  if (_useV0Names) QELCRYPTO_RETURN_IF_ERROR(binaryAsHex(out, u"V1_B", u"B", true));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ServerAdapter::readPeerValue(const ZTContainer& in) {
  if (!_useV0Names) return inner_->readPeerValue(in);
  ZTMemBlock bytes;
  QELCRYPTO_RETURN_IF_ERROR(readHexMember(in, u"A", bytes));
  QELCRYPTO_RETURN_IF_ERROR(
      withBinary(in, u"V1_A", bytes, [this](const ZTContainer& copy) { return inner_->readPeerValue(copy); }));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ServerAdapter::writeProof(ZTContainer& out) {
  QELCRYPTO_RETURN_IF_ERROR(inner_->writeProof(out));
  if (_useV0Names) QELCRYPTO_RETURN_IF_ERROR(binaryAsBase64(out, u"V1_M2", u"M2", true));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ServerAdapter::readProof(const ZTContainer& in) {
  if (!_useV0Names) return inner_->readProof(in);
  ZTMemBlock proof;
  QELCRYPTO_RETURN_IF_ERROR(readBase64Member(in, u"M1", proof));
  QELCRYPTO_RETURN_IF_ERROR(
      withBinary(in, u"V1_M1", proof, [this](const ZTContainer& copy) { return inner_->readProof(copy); }));
  return ZTError::eNoError;
}
