#include "crypto/srp/ZTSrpV0ServerImpl.h"

#include <new>

#include "crypto/core/CryptoSupport.h"
#include "runtime/containers/ZTContainer.h"

ZTResult ZTSrpV0ServerImpl::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                                   bool saltFirst, std::shared_ptr<ZTSrpSession>& out) {
  std::shared_ptr<ZTSrpV0ServerImpl> made(new (std::nothrow) ZTSrpV0ServerImpl());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(made->init(factory, rng, hash, database, saltFirst));
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTSrpV0ServerImpl::init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                 const std::shared_ptr<IHash>& hash, const std::shared_ptr<ZTSrpDatabase>& database,
                                 bool saltFirst) {
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1V0ServerAdapter::create(factory, rng, hash, database, true, protocol_));
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpDispatcher::create(protocol_, saltFirst, false, dispatcher_));
  return ZTError::eNoError;
}

ZTResult ZTSrpV0ServerImpl::process(const ZTContainer& in, ZTContainer& out) {
  ZTResult r = dispatcher_->process(in, out);
  // Version-0 clients take a message without "P" as the sign of this server.
  if (out.isMember(u"P") == ZTStatus::eYes) out.removeMember(u"P");
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSrpV0ServerImpl::getSessionKey(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(protocol_->getSessionKey(writer));
  return ZTError::eNoError;
}

int32_t ZTSrpV0ServerImpl::getProtocolVersion() { return protocol_->getProtocolVersion(); }
