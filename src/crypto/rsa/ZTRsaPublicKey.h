// ZTRsaPublicKey: an RSA public key, the modulus n and the public exponent e. Immutable.
#pragma once

#include <memory>

#include "crypto/core/IKey.h"
#include "crypto/bigint/ZTBigInt.h"

class ZTRsaPublicKey : public IKey {
 public:
  // Neither number may be missing or zero.
  static ZTResult create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, std::shared_ptr<IKey>& out);
  // The same object as a public key; a parameter-check failure for any other kind of key.
  static ZTResult fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPublicKey>& out);

  ZTRsaPublicKey(ZTBigInt::Ptr n, ZTBigInt::Ptr e) : n_(std::move(n)), e_(std::move(e)) {}
  int32_t type() const override { return eRSAPublic; }
  // Bytes of the modulus: 128 for a 1024-bit key.
  uint32_t sizeBytes() const override { return n_->sizeBytes(); }
  const ZTBigInt::Ptr& n() const { return n_; }
  const ZTBigInt::Ptr& e() const { return e_; }

 private:
  ZTBigInt::Ptr n_;
  ZTBigInt::Ptr e_;
};
