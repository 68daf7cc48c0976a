// ZTRsaPrivateKey: an RSA private key, n, e and d, and the primes p and q when they were given
// (empty pointers otherwise). Immutable.
#pragma once

#include <memory>

#include "crypto/core/IKey.h"
#include "crypto/bigint/ZTBigInt.h"

class ZTRsaPrivateKey : public IKey {
 public:
  // No number may be missing or zero; they are tested in the order n, e, d, p, q.
  static ZTResult create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                         std::shared_ptr<IKey>& out);
  static ZTResult create(const ZTBigInt::Ptr& n, const ZTBigInt::Ptr& e, const ZTBigInt::Ptr& d,
                         const ZTBigInt::Ptr& p, const ZTBigInt::Ptr& q, std::shared_ptr<IKey>& out);
  // The same object as a private key; a parameter-check failure for any other kind of key.
  static ZTResult fromKey(const std::shared_ptr<IKey>& key, std::shared_ptr<ZTRsaPrivateKey>& out);

  ZTRsaPrivateKey(ZTBigInt::Ptr n, ZTBigInt::Ptr e, ZTBigInt::Ptr d, ZTBigInt::Ptr p, ZTBigInt::Ptr q)
      : n_(std::move(n)), e_(std::move(e)), d_(std::move(d)), p_(std::move(p)), q_(std::move(q)) {}
  int32_t type() const override { return eRSAPrivate; }
  uint32_t sizeBytes() const override { return n_->sizeBytes(); }
  const ZTBigInt::Ptr& n() const { return n_; }
  const ZTBigInt::Ptr& e() const { return e_; }
  const ZTBigInt::Ptr& d() const { return d_; }
  const ZTBigInt::Ptr& p() const { return p_; }
  const ZTBigInt::Ptr& q() const { return q_; }

 private:
  ZTBigInt::Ptr n_;
  ZTBigInt::Ptr e_;
  ZTBigInt::Ptr d_;
  ZTBigInt::Ptr p_;
  ZTBigInt::Ptr q_;
};
