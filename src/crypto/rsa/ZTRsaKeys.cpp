#include <cstddef>
#include <initializer_list>
#include <new>

#include "crypto/core/CryptoSupport.h"
#include "crypto/rsa/ZTRsaPrivateKey.h"
#include "crypto/rsa/ZTRsaPublicKey.h"

using qelcrypto::parameterCheckFailed;

namespace {

struct Number {
  const ZTBigInt::Ptr& value;
  const char16_t* condition;
};

constexpr const char16_t* kCheckN = u"(n != 0) && !(n->isZero())";
constexpr const char16_t* kCheckE = u"(e != 0) && !(e->isZero())";
constexpr const char16_t* kCheckD = u"(d != 0) && !(d->isZero())";
constexpr const char16_t* kCheckP = u"(p != 0) && !(p->isZero())";
constexpr const char16_t* kCheckQ = u"(q != 0) && !(q->isZero())";

// The first missing or zero number fails its parameter check; otherwise a new key of them.
template <class Key, class... Values>
ZTResult makeKey(std::initializer_list<Number> numbers, std::shared_ptr<IKey>& out, const Values&... values) {
  for (const Number& number : numbers)
    if (!number.value || number.value->isZero()) return parameterCheckFailed(number.condition, ZT_HERE);
  IKey* key = new (std::nothrow) Key(values...);
  if (!key) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  out.reset(key);
  return ZTError::eNoError;
}

// The same object as the key class that `expected` names.
template <class Key>
ZTResult asKey(const std::shared_ptr<IKey>& key, int32_t expected, const char16_t* condition,
               std::shared_ptr<Key>& out) {
  if (!key) return parameterCheckFailed(u"key != 0", ZT_HERE);
  if (key->type() != expected)
    return parameterCheckFailed(condition, ZT_HERE, u"Invalid key type: Expected <%u>. Actual <%u>.", expected,
                                key->type());
  std::shared_ptr<Key> rsa = std::dynamic_pointer_cast<Key>(key);
  // A foreign class claiming the type has none of our numbers.
  if (!rsa) return parameterCheckFailed(condition, ZT_HERE);
  out = std::move(rsa);
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTRsaPublicKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, std::shared_ptr<IKey>& out) {
  return makeKey<ZTRsaPublicKey>({{n, kCheckN}, {e, kCheckE}}, out, n, e);
}

ZTResult ZTRsaPublicKey::fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPublicKey>& out) {
  return asKey(key, eRSAPublic, u"(key->type() == IKey::eRSAPublic)", out);
}

ZTResult ZTRsaPrivateKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                                 std::shared_ptr<IKey>& out) {
  const ZTBigInt::Ptr none;
  return makeKey<ZTRsaPrivateKey>({{n, kCheckN}, {e, kCheckE}, {d, kCheckD}}, out, n, e, d, none, none);
}

ZTResult ZTRsaPrivateKey::create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                                 const ZTBigInt::Ptr& p, const ZTBigInt::Ptr& q, std::shared_ptr<IKey>& out) {
  return makeKey<ZTRsaPrivateKey>({{n, kCheckN}, {e, kCheckE}, {d, kCheckD}, {p, kCheckP}, {q, kCheckQ}}, out, n, e,
                                  d, p, q);
}

ZTResult ZTRsaPrivateKey::fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPrivateKey>& out) {
  return asKey(key, eRSAPrivate, u"(key->type() == IKey::eRSAPrivate)", out);
}
