#include "crypto/rsa/ZTKeyDeserializerImpl.h"

#include "crypto/core/CryptoSupport.h"
#include "crypto/bigint/ZTBigIntFactory.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

using qelcrypto::parameterCheckFailed;

namespace {

bool has(const ZTContainer& container, const char16_t* name) { return container.isMember(name) == ZTStatus::eYes; }

// The parameter check that the container has the member, `condition` naming it.
ZTResult require(const ZTContainer& container, const char16_t* name, const char16_t* condition) {
  return has(container, name) ? ZTResult(ZTError::eNoError) : parameterCheckFailed(condition, ZT_HERE);
}

// Whether the "Disposition" member (which must be there) reads exactly as `expected`.
ZTResult checkDisposition(const ZTContainer& container, const char16_t* expected, const char16_t* condition,
                          bool& matches) {
  QELCRYPTO_RETURN_IF_ERROR(require(container, u"Disposition", condition));
  ZTString disposition;
  QELCRYPTO_RETURN_IF_ERROR(container.getString(u"Disposition", disposition));
  matches = disposition == ZTString(expected);
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTKeyDeserializerImpl::readBigInt(ZTBigIntFactory& factory, const ZTContainer& container,
                                           const char16_t* name, ZTBigInt::Ptr& out) {
  ZTMemBlock bytes;
  bytes.setSecure(true);
  ZTResult r = container.getMemBlock(name, bytes);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  bytes.setSecure(true);
  ZTMemReader reader(&bytes);
  r = factory.createFromBytes(reader, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTKeyDeserializerImpl::deserializePublicKey(ZTBigIntFactory& factory, const ZTContainer& publicKey,
                                                     std::shared_ptr<IKey>& out) {
  ZTResult r = require(publicKey, u"n", u"publicKey.isMember(L\"n\") == ZTStatus::eYes");
  if (!r.isError()) r = require(publicKey, u"e", u"publicKey.isMember(L\"e\") == ZTStatus::eYes");
  bool matches = false;
  if (!r.isError())
    r = checkDisposition(publicKey, u"PublicKey", u"publicKey.isMember(L\"Disposition\") == ZTStatus::eYes", matches);
  if (r.isError()) return r;
  if (!matches) return ZTError::eBadParameter;
  ZTBigInt::Ptr n, e;
  r = readBigInt(factory, publicKey, u"n", n);
  if (!r.isError()) r = readBigInt(factory, publicKey, u"e", e);
  if (!r.isError()) r = ZTRsaPublicKey::create(n, e, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTKeyDeserializerImpl::deserializePrivateKey(ZTBigIntFactory& factory, const ZTContainer& privateKey,
                                                      std::shared_ptr<IKey>& out) {
  bool matches = false;
  ZTResult r =
      checkDisposition(privateKey, u"PrivateKey", u"privateKey.isMember(L\"Disposition\") == ZTStatus::eYes", matches);
  if (r.isError()) return r;
  if (!matches) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  r = require(privateKey, u"d", u"privateKey.isMember(L\"d\") == ZTStatus::eYes");
  if (r.isError()) return r;
  ZTBigInt::Ptr n, e, d, p, q;
  r = readBigInt(factory, privateKey, u"d", d);
  if (!r.isError() && has(privateKey, u"p")) r = readBigInt(factory, privateKey, u"p", p);
  if (!r.isError() && has(privateKey, u"q")) r = readBigInt(factory, privateKey, u"q", q);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (has(privateKey, u"n")) {
    r = readBigInt(factory, privateKey, u"n", n);
  } else {
    if (!p) return parameterCheckFailed(u"p.get() != 0", ZT_HERE);
    if (!q) return parameterCheckFailed(u"q.get() != 0", ZT_HERE);
    r = p->multiply(q, n);
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (has(privateKey, u"e")) {
    r = readBigInt(factory, privateKey, u"e", e);
  } else {
    r = factory.createFromHexString(ZTAsciiString("10001"), e);
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = p && q ? ZTRsaPrivateKey::create(n, e, d, p, q, out) : ZTRsaPrivateKey::create(n, e, d, out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
