/*
 * Builds RSA public and private keys from big integers and narrows a general IKey pointer back to
 * the concrete key class. The create functions run each number through checkNumber and then
 * allocate the key; the fromKey functions run checkType and then a checked cast. In all of them
 * the first failed check decides the error, and the caller's output pointer is assigned only once
 * everything has succeeded.
 */
#include <cstddef>
#include <new>

#include "crypto/CryptoSupport.h"
#include "crypto/ZTRsaPrivateKey.h"
#include "crypto/ZTRsaPublicKey.h"

using qelcrypto::parameterCheckFailed;

namespace {

// The parameter check of one number, or eNoError.
ZTResult checkNumber(const ZTBigInt::Ptr& number, const char16_t* condition) {
  // The pointer is tested before isZero is called on it. A missing number and a zero one are
  // reported alike, under the condition text the caller passed.
  if (number && !number->isZero()) return ZTError::eNoError;
  return parameterCheckFailed(condition, ZT_HERE);
}

// Rejects a null key under its own condition text, then compares the type code; a mismatch reports
// both the expected and the actual code.
ZTResult checkType(const std::shared_ptr<IKey>& key, int32_t expected, const char16_t* condition) {
  if (!key) return parameterCheckFailed(u"key != 0", ZT_HERE);
  if (key->type() != expected)
    return parameterCheckFailed(condition, ZT_HERE, u"Invalid key type: Expected <%u>. Actual <%u>.", expected,
                                key->type());
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTRsaPublicKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, std::shared_ptr<IKey>& out) {
  ZTResult r = checkNumber(n, u"(n != 0) && !(n->isZero())");
  // Runs only when n passed, so with both numbers missing the error names n.
  if (!r.isError()) r = checkNumber(e, u"(e != 0) && !(e->isZero())");
  if (r.isError()) return r;
  // The nothrow form gives null when memory runs out, which becomes eNoMemory below instead of an
  // exception.
  IKey* key = new (std::nothrow) ZTRsaPublicKey(n, e);
  if (!key) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(key);
  return ZTError::eNoError;
}

ZTResult ZTRsaPublicKey::fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPublicKey>& out) {
  ZTResult r = checkType(key, eRSAPublic, u"(key->type() == IKey::eRSAPublic)");
  if (r.isError()) return r;
  // The type code is only what the object says of itself, so the cast confirms the class. The
  // result shares ownership with the key passed in.
  std::shared_ptr<ZTRsaPublicKey> rsa = std::dynamic_pointer_cast<ZTRsaPublicKey>(key);
  // A foreign class claiming the type has none of our numbers.
  if (!rsa) return parameterCheckFailed(u"(key->type() == IKey::eRSAPublic)", ZT_HERE);
  out = std::move(rsa);
  return ZTError::eNoError;
}

ZTResult ZTRsaPrivateKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                                 std::shared_ptr<IKey>& out) {
  ZTResult r = checkNumber(n, u"(n != 0) && !(n->isZero())");
  if (!r.isError()) r = checkNumber(e, u"(e != 0) && !(e->isZero())");
  if (!r.isError()) r = checkNumber(d, u"(d != 0) && !(d->isZero())");
  if (r.isError()) return r;
  // The two null arguments stand where the overload below passes p and q, so a key made here
  // carries no primes.
  IKey* key = new (std::nothrow) ZTRsaPrivateKey(n, e, d, nullptr, nullptr);
  if (!key) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(key);
  return ZTError::eNoError;
}

ZTResult ZTRsaPrivateKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                                 const ZTBigInt::Ptr& p, const ZTBigInt::Ptr& q, std::shared_ptr<IKey>& out) {
  ZTResult r = checkNumber(n, u"(n != 0) && !(n->isZero())");
  if (!r.isError()) r = checkNumber(e, u"(e != 0) && !(e->isZero())");
  if (!r.isError()) r = checkNumber(d, u"(d != 0) && !(d->isZero())");
  // In this overload the primes are required: a null or zero p or q fails the call and does not
  // fall back to a key without them.
  if (!r.isError()) r = checkNumber(p, u"(p != 0) && !(p->isZero())");
  if (!r.isError()) r = checkNumber(q, u"(q != 0) && !(q->isZero())");
  if (r.isError()) return r;
  IKey* key = new (std::nothrow) ZTRsaPrivateKey(n, e, d, p, q);
  if (!key) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(key);
  return ZTError::eNoError;
}

ZTResult ZTRsaPrivateKey::fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPrivateKey>& out) {
  ZTResult r = checkType(key, eRSAPrivate, u"(key->type() == IKey::eRSAPrivate)");
  if (r.isError()) return r;
  // As for public keys, the cast gives null for an object of another class, and out then keeps its
  // earlier value.
  std::shared_ptr<ZTRsaPrivateKey> rsa = std::dynamic_pointer_cast<ZTRsaPrivateKey>(key);
  if (!rsa) return parameterCheckFailed(u"(key->type() == IKey::eRSAPrivate)", ZT_HERE);
  out = std::move(rsa);
  return ZTError::eNoError;
}
