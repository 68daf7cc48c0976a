#include "crypto/srp/ZTSrpV1V0ClientImpl.h"

#include <new>

#include "crypto/core/CryptoSupport.h"

ZTResult ZTSrpV1V0ClientImpl::create(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                     const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                                     const ZTUTF8String& password, bool saltFirst,
                                     std::shared_ptr<ZTSrpSession>& out) {
  std::shared_ptr<ZTSrpV1V0ClientImpl> made(new (std::nothrow) ZTSrpV1V0ClientImpl());
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  QELCRYPTO_RETURN_IF_ERROR(made->init(factory, rng, hash, identity, password, saltFirst));
  out = std::move(made);
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientImpl::init(const std::shared_ptr<ZTBigIntFactory>& factory, const std::shared_ptr<ZTRng>& rng,
                                   const std::shared_ptr<IHash>& hash, const ZTUTF8String& identity,
                                   const ZTUTF8String& password, bool saltFirst) {
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpV1V0ClientAdapter::create(factory, rng, hash, identity, password, protocol_));
  QELCRYPTO_RETURN_IF_ERROR(ZTSrpDispatcher::create(protocol_, saltFirst, true, dispatcher_));
  return ZTError::eNoError;
}

ZTResult ZTSrpV1V0ClientImpl::process(const ZTContainer& in, ZTContainer& out) {
  ZTResult r = dispatcher_->process(in, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTSrpV1V0ClientImpl::getSessionKey(ZTMemWriter& writer) {
  QELCRYPTO_RETURN_IF_ERROR(protocol_->getSessionKey(writer));
  return ZTError::eNoError;
}

int32_t ZTSrpV1V0ClientImpl::getProtocolVersion() { return protocol_->getProtocolVersion(); }
